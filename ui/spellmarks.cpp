#include "spellmarks.h"

#include "bookdocument.h"
#include "bookwords.h"
#include "richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

// Changes up to this size are checked as they happen; larger ones (pastes, a whole new book)
// go to the idle pass, paragraphs in view first.
constexpr int SmallChange = 8192;
constexpr int SmallChangeBlocks = 8;
constexpr qint64 SliceNanoseconds = 4'000'000;

// A wave under [x1, x2] at y, two pixels high, the look of a spelling mark.
void DrawWave(QPainter &painter, qreal x1, qreal x2, qreal y)
{
    QPainterPath path;
    path.moveTo(x1, y);
    bool up = true;
    for (qreal x = x1 + 2; x < x2 + 2; x += 2) {
        path.lineTo(qMin(x, x2), up ? y - 1.5 : y + 0.5);
        up = !up;
    }
    painter.drawPath(path);
}

} // namespace

SpellMarks::SpellMarks(RichEdit *edit, const QString &folder)
    : QObject(edit)
    , OverlayLayer(edit)
    , m_edit(edit)
    , m_checker(folder)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SpellMarks::slice);
    connect(edit->document(), &QTextDocument::contentsChange, this, &SpellMarks::contentsChange);
    connect(edit, &QTextEdit::cursorPositionChanged, this, &SpellMarks::caretMoved);
    connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Once the whole book is checked, changes are checked as they come: scrolling adds nothing.
        if (m_scan < 0 && !m_forgotten)
            return;
        // Checked when the pane draws the page it scrolled to, so it is drawn once, marked.
        m_visibleDirty = true;
        m_timer.start();
    });
    const QString preferred = m_checker.preferredLanguage();
    if (preferred.isEmpty())
        return;
    m_folder = folder;
    m_enabled = true;
    m_loading = true;
    m_loadingLanguage = preferred;
    // Reading a dictionary takes longer than showing the window, and on a busy machine a worker
    // reading it would still take the first frame's time: it starts once the pane has painted,
    // or at once for a pane not shown.
    QTimer::singleShot(0, this, [this] {
        if (!m_edit->isVisible())
            startReading();
    });
}

void SpellMarks::startReading()
{
    if (m_loader.joinable() || !m_loading)
        return;
    m_loader = std::thread([this, folder = m_folder, name = m_loadingLanguage] {
        SpellChecker::Preload(folder, name);
        QMetaObject::invokeMethod(this, [this, name] { dictionaryRead(name); }, Qt::QueuedConnection);
    });
}

SpellMarks::~SpellMarks()
{
    if (m_loader.joinable())
        m_loader.join();
}

void SpellMarks::dictionaryRead(const QString &name)
{
    if (m_loader.joinable())
        m_loader.join();
    m_loading = false;
    // The author may have chosen a language meanwhile; that choice stands.
    if (!m_checker.language().isEmpty())
        return;
    const bool wanted = m_enabled;
    const QString chosen = chooseLanguage(name);
    setEnabled(wanted && !chosen.isEmpty());
    if (chosen != name)
        emit languageFellBack(chosen);
}

void SpellMarks::setEnabled(bool enabled)
{
    if (m_loading) {
        // Kept as the author's wish until the dictionary is there.
        m_enabled = enabled;
        return;
    }
    enabled = enabled && m_checker.isReady();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        checkFrom(0);
        return;
    }
    m_marks.clear();
    m_scan = -1;
    m_visibleDirty = false;
    m_edit->viewport()->update();
}

bool SpellMarks::setLanguage(const QString &name)
{
    const bool ready = m_checker.setLanguage(name);
    if (!ready)
        setEnabled(false);
    else if (m_enabled)
        checkFrom(0);
    return ready;
}

SpellMarks *SpellMarks::of(const QTextEdit *edit)
{
    return edit->findChild<SpellMarks *>(QString(), Qt::FindDirectChildrenOnly);
}

QString SpellMarks::chooseLanguage(const QString &name)
{
    const bool wasEnabled = m_enabled;
    if (setLanguage(name))
        return name;
    m_unloadable.append(name);
    for (const QString &other : m_checker.languages()) {
        if (!m_unloadable.contains(other) && setLanguage(other)) {
            // Checking stays as the author left it.
            setEnabled(wasEnabled);
            return other;
        }
    }
    setEnabled(false);
    return {};
}

void SpellMarks::ignoreWord(const QString &word)
{
    m_checker.ignore(word);
    checkFrom(0);
    // The word's marks in view go at once; the rest of the book follows in idle time.
    checkVisible();
}

void SpellMarks::checkFrom(int position)
{
    if (m_scan < 0 || position == 0) {
        m_passFromStart = position == 0;
        ++m_pass;
    }
    m_scan = m_scan < 0 ? position : qMin(m_scan, position);
    m_visibleDirty = true;
    m_timer.start();
}

SpellMarks::Marks SpellMarks::marksFor(const QString &text)
{
    Marks marks;
    if (!m_enabled || !m_checker.isReady())
        return marks;
    for (const SpellWord &word : SpellWords(text)) {
        const qsizetype end = word.start + word.length;
        const QChar next = end < text.size() ? text[end] : QChar();
        if (m_checker.isMisspelledBefore(QStringView(text).sliced(word.start, word.length), next))
            marks.append({int(word.start), int(word.length)});
    }
    return marks;
}

SpellMarks::Marks SpellMarks::marksOf(const QTextBlock &block) const
{
    const auto found = m_marks.constFind(block.fragmentIndex());
    if (found == m_marks.cend() || found->textHash != qHash(block.text()))
        return {};
    return found->marks;
}

SpellMarks::Marks SpellMarks::shownMarksOf(const QTextBlock &block) const
{
    Marks marks = marksOf(block);
    const int caret = m_typedAt - block.position();
    if (m_typedAt < 0 || caret < 0 || caret >= block.length())
        return marks;
    marks.removeIf([caret](const std::pair<int, int> &mark) {
        return mark.first <= caret && caret <= mark.first + mark.second;
    });
    return marks;
}

void SpellMarks::store(const QTextBlock &block, bool repaint, const QRect &painting)
{
    const QString text = block.text();
    Marks marks = marksFor(text);
    const int key = block.fragmentIndex();
    const std::size_t hash = qHash(text);
    auto found = m_marks.find(key);
    if (found == m_marks.end()) {
        if (marks.isEmpty())
            return;
        found = m_marks.insert(key, Entry());
    } else if (found->textHash == hash && found->marks == marks) {
        found->pass = m_pass;
        return;
    }
    if (marks.isEmpty()) {
        m_marks.erase(found);
    } else {
        found->textHash = hash;
        found->pass = m_pass;
        found->marks = std::move(marks);
    }
    // The pane repaints changed paragraphs itself; marks found later need a repaint of their own.
    if (repaint)
        repaintParagraph(block, painting);
}

void SpellMarks::repaintParagraph(const QTextBlock &block, const QRect &painting)
{
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return;
    const QRectF shown = layout->boundingRect().translated(layout->position()).translated(
        -m_edit->horizontalScrollBar()->value(), -m_edit->verticalScrollBar()->value());
    const QRect rect = shown.toAlignedRect().adjusted(0, 0, 0, 4);
    if (rect.intersects(m_edit->viewport()->rect()) && !painting.contains(rect))
        m_edit->viewport()->update(rect);
}

void SpellMarks::contentsChange(int reportedFrom, int reportedRemoved, int reportedAdded)
{
    const auto [from, removed, added] = WrittenChange(reportedFrom, reportedRemoved, reportedAdded);
    // A key typed or deleted; larger changes are no typing.
    m_changeEnd = added <= 2 && removed <= 2 ? from + added : -1;
    if (m_scan >= 0 && from < m_scan)
        m_scan = from + removed <= m_scan ? m_scan + added - removed : from;
    if (!m_enabled)
        return;
    QTextDocument *doc = m_edit->document();
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + added - 1));
    if (added > SmallChange || !first.isValid() || !last.isValid() ||
        last.blockNumber() - first.blockNumber() >= SmallChangeBlocks) {
        checkFrom(from);
        return;
    }
    // The pane repaints what changed: no repaint of our own.
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        store(block, false);
        if (block == last)
            break;
    }
}

void SpellMarks::caretMoved()
{
    const QTextCursor caret = m_edit->textCursor();
    const bool typed = !caret.hasSelection() && caret.position() == m_changeEnd;
    m_changeEnd = -1;
    const int left = m_typedAt;
    m_typedAt = typed ? caret.position() : -1;
    // The pane repaints a paragraph typed in; the word left gets its mark drawn.
    if (!typed && left >= 0)
        repaintParagraph(m_edit->document()->findBlock(left));
}

void SpellMarks::checkVisible(const QRect &painting)
{
    const QRect view = m_edit->viewport()->rect();
    const QTextBlock last = PaneBlockAt(m_edit, view.bottomRight());
    for (QTextBlock block = PaneBlockAt(m_edit, view.topLeft()); block.isValid(); block = block.next()) {
        store(block, true, painting);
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
        m_forgotten = false;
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
        store(block, true);
        const QTextBlock next = block.next();
        m_scan = next.isValid() ? next.position() : -1;
        if (++done % 16 == 0 && clock.nsecsElapsed() > SliceNanoseconds)
            break;
    }
    if (m_scan < 0 && m_passFromStart) {
        // Every paragraph of the book was seen: what the pass did not see is gone.
        m_passFromStart = false;
        m_marks.removeIf([this](const QHash<int, Entry>::iterator &entry) { return entry->pass != m_pass; });
    }
    if (m_scan >= 0 || m_visibleDirty)
        m_timer.start();
}

bool SpellMarks::preparePaint(const QRect &rect)
{
    if (m_loading && !m_loader.joinable())
        QTimer::singleShot(0, this, &SpellMarks::startReading);
    if (m_visibleDirty) {
        m_visibleDirty = false;
        m_forgotten = false;
        checkVisible(rect);
    }
    return !m_marks.isEmpty();
}

void SpellMarks::paint(QPainter &painter, const QRect &, const QList<OverlayParagraph> &paragraphs)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Qt::red), 1));
    for (const OverlayParagraph &paragraph : paragraphs) {
        const QTextLayout *layout = paragraph.layout;
        const Marks marks = shownMarksOf(paragraph.block);
        const QPointF origin = paragraph.origin;
        // Marks and lines both run in text order, so one pass over each suffices even in a
        // paragraph of many lines; only lines in the painted area are drawn.
        int first = paragraph.firstLine;
        for (const auto &[start, length] : marks) {
            while (first <= paragraph.lastLine &&
                   layout->lineAt(first).textStart() + layout->lineAt(first).textLength() <= start)
                ++first;
            for (int i = first; i <= paragraph.lastLine; ++i) {
                const QTextLine line = layout->lineAt(i);
                if (line.textStart() >= start + length)
                    break;
                const auto span = LineSpan(line, start, start + length);
                if (!span)
                    continue;
                const auto [x1, x2] = *span;
                const qreal y = origin.y() + line.y() + line.ascent() + qMin(line.descent(), qreal(3));
                DrawWave(painter, origin.x() + x1, origin.x() + x2, y);
            }
        }
    }
    painter.restore();
}

std::optional<std::pair<int, int>> SpellMarks::misspelledAt(int position)
{
    if (!m_enabled)
        return std::nullopt;
    const QTextBlock block = m_edit->document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    const int inBlock = position - block.position();
    for (const auto &[start, length] : marksFor(block.text())) {
        if (inBlock >= start && inBlock <= start + length)
            return std::pair(block.position() + start, block.position() + start + length);
    }
    return std::nullopt;
}
