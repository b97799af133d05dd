#pragma once

#include "store/diary.h"
#include "store/edits.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace store {
class DiaryHandle;
}

// Searching the diary's titles and texts: exactly as stored (查找, 下一个), or
// with 简繁通用, where simplified and traditional characters, full-width and
// half-width forms and upper and lower case letters match each other.
namespace search {

// The first place of `needle` in `text`, or -1: exact, UTF-16 unit by unit.
// An empty needle is found at 0.
qsizetype findExact(QStringView text, QStringView needle);

// A text brought to the form in which 简繁通用 compares, with the way back to
// the stored text: unit i of `text` stands for the stored units from
// storedAt(i) up to storedAt(i + 1).
struct FoldedText {
    QString text;
    std::vector<qint32> origin; // empty: unit i is stored unit i (almost always)
    qint32 storedSize = 0;

    qsizetype storedAt(qsizetype i) const { return origin.empty() ? i : origin[static_cast<size_t>(i)]; }
};

// Folds texts for 简繁通用: traditional characters to simplified with OpenCC's
// t2s, the full-width forms (ＡＢＣ, １２３, the ideographic space) to their
// plain ones, and letters to lower case.
class Folding {
public:
    Folding();
    ~Folding();
    Folding(const Folding &) = delete;
    Folding &operator=(const Folding &) = delete;

    // False when OpenCC's t2s could not be opened: only width and case fold.
    bool convertsCharacters() const { return m_converter != nullptr; }

    // A text that folds to itself shares the stored one.
    FoldedText fold(const QString &text) const;
    QString foldedNeedle(const QString &needle) const { return fold(needle).text; }

private:
    QString toSimplified(QStringView text) const;
    uint8_t unitFlags(char16_t u) const;
    bool changesAlone(char32_t c) const;
    void appendConverted(QStringView run, qsizetype storedStart, FoldedText &out) const;

    void *m_converter = nullptr; // opencc_t
    static constexpr uint8_t kKnown = 1, kConverts = 2, kFolds = 4;
    mutable std::vector<uint8_t> m_bmp; // unitFlags of every BMP unit, 0 until asked
    mutable QHash<char32_t, bool> m_changesAlone; // beyond U+FFFF
};

// One entry that holds the needle, with where it is: in its text, else in its
// title (the text is looked at first, as 查找 always did).
struct Match {
    QString owner;
    QString key;
    bool inTitle = false;
    qsizetype at = 0; // the first place found, in the stored field's units
    qsizetype length = 0;
};

// Where `needle` first is in `text`, by 简繁通用 (`folded` is text's fold):
// the span of stored units, or at = -1.
struct Span {
    qsizetype at = -1;
    qsizetype length = 0;
};
Span findFolded(const FoldedText &folded, QStringView foldedNeedle);

// The diary's searches. With 简繁通用 the folded copy of every text is built
// owner by owner at the first search and then kept up to date entry by entry
// as the handle's diary changes.
class Searcher : public store::EditListener {
public:
    explicit Searcher(store::DiaryHandle &diary);
    ~Searcher() override;
    Searcher(const Searcher &) = delete;
    Searcher &operator=(const Searcher &) = delete;

    // The owner's entries whose text or title holds `needle`, in stored order
    // (an unknown owner has none, an empty needle finds nothing). Without
    // `variants` the same entries as store::findEntries.
    QList<Match> find(const QString &owner, const QString &needle, bool variants);
    // Every owner's, owner by owner in stored order.
    QList<Match> findEverywhere(const QString &needle, bool variants);
    // The first place of `needle` in one entry; at = -1 when it holds none.
    Match locate(const QString &owner, const QString &key, const QString &needle, bool variants);

    const Folding &folding() const { return m_folding; }

    void ownerAdded(const QString &owner) override;
    void entryChanged(const QString &owner, const QString &key, const store::Entry &entry) override;
    void entryRemoved(const QString &owner, const QString &key) override;
    void diaryReplaced(const store::Diary &diary) override;

private:
    struct FoldedEntry {
        FoldedText title;
        FoldedText text;
    };
    using OwnerFolds = QHash<QString, FoldedEntry>;
    const FoldedEntry &foldedEntry(OwnerFolds &folds, const QString &key, const store::Entry &entry);
    void findIn(const QString &owner, const store::OwnerEntries &entries, const QString &needle, bool variants,
        QList<Match> &out);

    store::DiaryHandle &m_diary;
    Folding m_folding;
    QHash<QString, std::shared_ptr<OwnerFolds>> m_folds; // by owner, built at the first 简繁通用 search
};

} // namespace search
