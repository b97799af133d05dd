#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

// The text area keeps the text it shows exactly as it was stored.
//
// A QTextDocument does not hold a plain text as it was given: every line break
// ("\r\n", "\r", "\n", U+2029, and the frame marks U+FDD0 and U+FDD1) becomes a
// block break, and its plain-text export turns U+2028 into "\n" and U+00A0 into
// a blank. Reading the text back from the document would change what the
// person never touched. So the exact text is the model: the document only
// shows it, and each change the document reports (position, characters
// removed, characters added) is applied to the exact text at the same place.
// Apart from line breaks, one UTF-16 unit of the text is one position of the
// document (a character above U+FFFF is two in both); a line break of any
// form is one position. Which characters each line break is made of is
// remembered as the text changes, so a lone CR that comes to stand before a
// lone LF (the character between them deleted) still counts as two breaks,
// as the document shows it; the stored text holds exactly those characters.
namespace view {

// The length of the line break that starts at text[i] (2 for "\r\n", 1 for
// the other forms), 0 when none starts there.
qsizetype lineBreakLength(QStringView text, qsizetype i);

// The text as a QTextDocument holds it (its raw text): every line break
// becomes U+2029, everything else stays.
QString documentForm(QStringView text);

// Follows one QTextDocument and keeps the exact text it shows.
class ExactText {
public:
    explicit ExactText(QTextDocument *document);
    ~ExactText();
    ExactText(const ExactText &) = delete;
    ExactText &operator=(const ExactText &) = delete;

    const QString &text() const { return m_text; }

    // The program just made the document show `text`: from now on the
    // document's changes apply to it.
    void reset(const QString &text);

    // The exact text between two document positions.
    QString slice(int from, int to) const;

    // The next change that inserts exactly documentForm(*source) inserts
    // *source itself (a paste or a drop, whose own line breaks are kept).
    void setPendingSource(std::optional<QString> source) { m_source = std::move(source); }

private:
    void documentChanged(int position, int removed, int added);
    // Where the document position `position` begins in m_text, and how many
    // line breaks come before it.
    std::pair<qsizetype, qsizetype> locate(qsizetype position) const;

    QTextDocument *m_document;
    QMetaObject::Connection m_connection;
    QString m_text; // what is shown, exactly
    QString m_shown; // the document's raw text as of the last change seen
    std::vector<unsigned char> m_breaks; // the length in m_text of each line break, in order
    std::optional<QString> m_source;
};

} // namespace view
