#pragma once

#include "export/book.h"

#include <QString>

class QIODevice;

// The writers behind book::writeBook, one per format. Each writes the whole
// book or fails; the caller makes the result appear at the target atomically.
namespace book::detail {

// Plain text or Markdown into a device.
bool writeText(const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, QString *error);
bool writeMarkdown(
    const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, QString *error);

// The HTML book into an empty folder: index.html and pictures/.
bool writeHtml(
    const Book &book, const QString &folder, const Progress &progress, bool *cancelled, QString *error);

// The PDF book into a device; `pages` receives the page count.
bool writePdf(
    const Book &book, QIODevice &out, const Progress &progress, bool *cancelled, int *pages, QString *error);

// Text of an entry as lines: the stored text with every line break (CR LF,
// CR, LF) a line feed, without the line feeds it ends in.
QString bodyText(const Entry &entry);

} // namespace book::detail
