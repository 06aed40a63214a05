#include "spellmarks.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVarLengthArray>

namespace {

// Changes up to this size are checked before the pane lays them out; larger ones (pastes,
// a whole new book) go to the idle pass, paragraphs in view first.
constexpr int SmallChange = 8192;
constexpr int SmallChangeBlocks = 8;
constexpr qint64 SliceNanoseconds = 4'000'000;

bool SameMarks(const QList<QTextLayout::FormatRange> &a, const QList<QTextLayout::FormatRange> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].format != b[i].format)
            return false;
    }
    return true;
}

} // namespace

SpellMarks::SpellMarks(QTextEdit *edit, const QString &folder)
    : QObject(edit)
    , m_edit(edit)
    , m_checker(folder)
{
    m_format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    m_format.setUnderlineColor(Qt::red);
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SpellMarks::slice);
    connect(edit->document(), &QTextDocument::contentsChange, this, &SpellMarks::contentsChange);
    connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_enabled && m_scan < 0)
            return;
        m_visibleDirty = true;
        m_timer.start();
    });
    m_enabled = m_checker.setLanguage(m_checker.preferredLanguage());
    if (m_enabled)
        checkFrom(0);
}

void SpellMarks::setEnabled(bool enabled)
{
    enabled = enabled && m_checker.isReady();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    checkFrom(0);
}

bool SpellMarks::setLanguage(const QString &name)
{
    const bool ready = m_checker.setLanguage(name);
    m_enabled = m_enabled && ready;
    checkFrom(0);
    return ready;
}

void SpellMarks::ignoreWord(const QString &word)
{
    m_checker.ignore(word);
    checkFrom(0);
}

void SpellMarks::checkFrom(int position)
{
    m_scan = m_scan < 0 ? position : qMin(m_scan, position);
    m_visibleDirty = true;
    m_timer.start();
}

QList<QTextLayout::FormatRange> SpellMarks::MarksOf(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    return layout ? layout->formats() : QList<QTextLayout::FormatRange>();
}

QList<QTextLayout::FormatRange> SpellMarks::marksFor(const QTextBlock &block)
{
    QList<QTextLayout::FormatRange> marks;
    if (!m_enabled || !m_checker.isReady())
        return marks;
    const QString text = block.text();
    for (const SpellWord &word : SpellWords(text)) {
        const qsizetype end = word.start + word.length;
        const QChar next = end < text.size() ? text[end] : QChar();
        if (m_checker.isMisspelledBefore(QStringView(text).sliced(word.start, word.length), next))
            marks.append({int(word.start), int(word.length), m_format});
    }
    return marks;
}

void SpellMarks::apply(const QTextBlock &block, const QList<QTextLayout::FormatRange> &marks, bool relayout)
{
    QTextLayout *layout = block.layout();
    // An input method's unfinished text keeps its own formats there; checked when it ends.
    if (!layout || !layout->preeditAreaText().isEmpty())
        return;
    if (SameMarks(layout->formats(), marks))
        return;
    if (!relayout || layout->lineCount() == 0) {
        layout->setFormats(marks);
        return;
    }
    // Setting formats drops the layout's lines. Underlines change no glyph, so the lines are
    // laid out again where they were, without the document layout moving the whole book.
    struct Line {
        qreal width;
        QPointF position;
        bool leading;
        int start;
        int length;
    };
    QVarLengthArray<Line, 8> lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        lines.append({line.width(), line.position(), line.leadingIncluded(), line.textStart(), line.textLength()});
    }
    layout->setFormats(marks);
    bool same = true;
    layout->beginLayout();
    for (const Line &saved : lines) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            same = false;
            break;
        }
        line.setLeadingIncluded(saved.leading);
        line.setLineWidth(saved.width);
        line.setPosition(saved.position);
        same = same && line.textStart() == saved.start && line.textLength() == saved.length;
    }
    layout->endLayout();
    if (!same || layout->lineCount() != lines.size()) {
        // Not expected; the document layout then places the paragraph itself.
        m_edit->document()->markContentsDirty(block.position(), block.length());
        return;
    }
    const QRectF shown = layout->boundingRect().translated(layout->position()).translated(
        -m_edit->horizontalScrollBar()->value(), -m_edit->verticalScrollBar()->value());
    const QRect rect = shown.toAlignedRect().adjusted(0, 0, 0, 4);
    if (rect.intersects(m_edit->viewport()->rect()))
        m_edit->viewport()->update(rect);
}

void SpellMarks::contentsChange(int from, int removed, int added)
{
    if (m_scan >= 0 && from < m_scan)
        m_scan = from + removed <= m_scan ? m_scan + added - removed : from;
    if (!m_enabled && m_scan < 0)
        return;
    QTextDocument *doc = m_edit->document();
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + added - 1));
    if (added > SmallChange || !first.isValid() || !last.isValid() ||
        last.blockNumber() - first.blockNumber() >= SmallChangeBlocks) {
        checkFrom(from);
        return;
    }
    // The pane lays these paragraphs out right after this signal: no layout of our own.
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        apply(block, marksFor(block), false);
        if (block == last)
            break;
    }
}

void SpellMarks::checkVisible()
{
    const QRect view = m_edit->viewport()->rect();
    const int top = m_edit->cursorForPosition(view.topLeft()).position();
    const int bottom = m_edit->cursorForPosition(view.bottomRight()).position();
    const QTextDocument *doc = m_edit->document();
    const QTextBlock last = doc->findBlock(bottom);
    for (QTextBlock block = doc->findBlock(top); block.isValid(); block = block.next()) {
        apply(block, marksFor(block), true);
        if (block == last)
            break;
    }
}

void SpellMarks::recheck(const QTextBlock &block)
{
    if (block.isValid() && (m_enabled || m_scan >= 0))
        apply(block, marksFor(block), true);
}

void SpellMarks::forget(int from, int to)
{
    const QTextDocument *doc = m_edit->document();
    const QTextBlock last = doc->findBlock(to);
    for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
        apply(block, {}, true);
        if (block == last)
            break;
    }
}

void SpellMarks::slice()
{
    QElapsedTimer clock;
    clock.start();
    if (m_visibleDirty) {
        m_visibleDirty = false;
        checkVisible();
    }
    const QTextDocument *doc = m_edit->document();
    int done = 0;
    while (m_scan >= 0) {
        const QTextBlock block = doc->findBlock(m_scan);
        if (!block.isValid()) {
            m_scan = -1;
            break;
        }
        apply(block, marksFor(block), true);
        const QTextBlock next = block.next();
        m_scan = next.isValid() ? next.position() : -1;
        if (++done % 16 == 0 && clock.nsecsElapsed() > SliceNanoseconds)
            break;
    }
    if (m_scan >= 0 || m_visibleDirty)
        m_timer.start();
    else
        emit idle();
}

std::optional<std::pair<int, int>> SpellMarks::misspelledAt(int position)
{
    if (!m_enabled)
        return std::nullopt;
    const QTextBlock block = m_edit->document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    const int inBlock = position - block.position();
    for (const QTextLayout::FormatRange &mark : marksFor(block)) {
        if (inBlock >= mark.start && inBlock <= mark.start + mark.length)
            return std::pair(block.position() + mark.start, block.position() + mark.start + mark.length);
    }
    return std::nullopt;
}
