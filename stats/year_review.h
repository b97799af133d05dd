#pragma once

#include "export/book.h"

#include <QDate>

// The 年度回顾 pages of an exported book, from the same counting as the
// statistics window.
namespace stats {

// Fills book.reviews with a review of every year that has an entry in the
// book, as of `today` (to-dos are no writing): its entries, characters, the
// longest run of days written within it and its five most used words. Runs
// on any thread: it reads only the book.
void fillYearReviews(book::Book &book, QDate today);

} // namespace stats
