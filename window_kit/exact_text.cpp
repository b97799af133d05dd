#include "window_kit/exact_text.h"

#include <QTextDocument>

namespace view {

namespace {

constexpr char16_t kBlockBreak = 0x2029;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x2029: // paragraph separator
    case 0xFDD0: // QTextDocument's frame marks
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

// What a person typed into the document, as stored: each block break (Return)
// is a line feed.
QString typedForm(QStringView shown)
{
    QString text = shown.toString();
    text.replace(QChar(kBlockBreak), QLatin1Char('\n'));
    return text;
}

} // namespace

qsizetype lineBreakLength(QStringView text, qsizetype i)
{
    if (i < 0 || i >= text.size() || !isLineBreak(text[i]))
        return 0;
    return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
}

QString documentForm(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype n = lineBreakLength(text, i)) {
            shown += QChar(kBlockBreak);
            i += n;
        } else {
            shown += text[i++];
        }
    }
    return shown;
}

namespace {

// The length of each line break of `text`, in order.
std::vector<unsigned char> breakLengths(QStringView text)
{
    std::vector<unsigned char> lengths;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = lineBreakLength(text, i);
        if (n > 0)
            lengths.push_back(static_cast<unsigned char>(n));
        i += std::max<qsizetype>(n, 1);
    }
    return lengths;
}

} // namespace

ExactText::ExactText(QTextDocument *document)
    : m_document(document)
{
    m_connection = QObject::connect(document, &QTextDocument::contentsChange, document,
        [this](int position, int removed, int added) { documentChanged(position, removed, added); });
    reset(m_document->toRawText());
}

ExactText::~ExactText()
{
    QObject::disconnect(m_connection);
}

void ExactText::reset(const QString &text)
{
    m_shown = m_document->toRawText();
    // The document shows the text as documentForm() says; should it ever hold
    // something else, the text follows the document, never the other way.
    m_text = documentForm(text) == m_shown ? text : typedForm(m_shown);
    m_breaks = breakLengths(m_text);
}

std::pair<qsizetype, qsizetype> ExactText::locate(qsizetype position) const
{
    qsizetype index = 0;
    qsizetype breaks = 0;
    const qsizetype end = std::min(position, m_shown.size());
    for (qsizetype p = 0; p < end; ++p) {
        if (m_shown[p] != QChar(kBlockBreak))
            ++index;
        else if (size_t(breaks) < m_breaks.size())
            index += m_breaks[size_t(breaks++)];
        else
            ++index; // more breaks than known, which the changes never make: one unit each
    }
    return { std::min(index, m_text.size()), breaks };
}

QString ExactText::slice(int from, int to) const
{
    const qsizetype begin = locate(std::max(0, from)).first;
    const qsizetype end = locate(std::max(from, to)).first;
    return m_text.mid(begin, end - begin);
}

void ExactText::documentChanged(int position, int removed, int added)
{
    const QString now = m_document->toRawText();
    const QString &before = m_shown;
    qsizetype start = position;
    qsizetype oldEnd = qsizetype(position) + removed;
    qsizetype newEnd = qsizetype(position) + added;
    // The range the document names covers what changed and nothing after it.
    // A change that reaches the document's own last block break, which is not
    // part of the text, gives a range past the text's end: then everything
    // from the first difference on counts as changed.
    const bool exactRange = start >= 0 && oldEnd <= before.size() && newEnd <= now.size()
        && before.size() - oldEnd == now.size() - newEnd;
    const auto trimEqualEnds = [&] {
        while (start < oldEnd && start < newEnd && before[start] == now[start])
            ++start;
        while (oldEnd > start && newEnd > start && before[oldEnd - 1] == now[newEnd - 1]) {
            --oldEnd;
            --newEnd;
        }
    };
    if (!exactRange) {
        start = 0;
        oldEnd = before.size();
        newEnd = now.size();
        trimEqualEnds();
    }
    QString replacement;
    std::vector<unsigned char> replacementBreaks;
    if (m_source && QStringView(now).mid(start, newEnd - start) == documentForm(*m_source)) {
        replacement = *std::exchange(m_source, std::nullopt);
        replacementBreaks = breakLengths(replacement);
    } else {
        // A range that both removes and adds may be a change of look only, or
        // several changes reported as one: what is equal at its ends stays.
        if (exactRange && removed > 0 && added > 0)
            trimEqualEnds();
        replacement = typedForm(QStringView(now).mid(start, newEnd - start));
        replacementBreaks.assign(size_t(replacement.count(QLatin1Char('\n'))), 1);
    }
    const auto [from, breaksBefore] = locate(start);
    const auto [to, breaksThrough] = locate(oldEnd);
    // A line feed that comes to stand right after a lone CR (Return typed
    // after a break of an old file), or a lone CR right before a line feed,
    // would make one CR LF of the two breaks the person sees, and the next
    // display would lose a line: such a new break is stored as CR LF.
    if (!replacement.isEmpty() && replacement.front() == u'\n' && from > 0 && m_text[from - 1] == u'\r') {
        replacement.prepend(u'\r');
        replacementBreaks.front() = 2;
    }
    if (!replacement.isEmpty() && replacement.back() == u'\r' && to < m_text.size() && m_text[to] == u'\n') {
        replacement.append(u'\n');
        replacementBreaks.back() = 2;
    }
    m_text.replace(from, to - from, replacement);
    m_breaks.erase(m_breaks.begin() + breaksBefore, m_breaks.begin() + breaksThrough);
    m_breaks.insert(m_breaks.begin() + breaksBefore, replacementBreaks.begin(), replacementBreaks.end());
    m_shown = now;
}

} // namespace view
