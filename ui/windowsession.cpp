#include "windowsession.h"

#include "bookpane.h"
#include "longwork.h"
#include "messageline.h"
#include "recoverydialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

namespace {

// Where the file dialogs start without a book's file: the desktop's documents folder, as other
// programs do, or the home folder where there is none.
QString DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

constexpr QStringView ProgramName = u"Tessaryn Bucheditor";
// In milliseconds, so a passing note stays for 8 seconds.
constexpr int NoteTime = 8000;

// The edit pane as the session sees it; lives as long as the pane.
class EditPane : public QObject, public BookPane
{
public:
    explicit EditPane(QTextEdit *edit)
        : QObject(edit)
        , m_edit(edit)
    {
    }

    QTextCursor textCursor() const override { return m_edit->textCursor(); }
    void setTextCursor(const QTextCursor &cursor) override { m_edit->setTextCursor(cursor); }
    // Text typed next starts without formatting. QTextEdit applies the format to a selection too,
    // if there is one.
    void clearTypingFormat() override { m_edit->setCurrentCharFormat(QTextCharFormat()); }
    int scrollPosition() const override { return m_edit->verticalScrollBar()->value(); }
    void setScrollPosition(int position) override { m_edit->verticalScrollBar()->setValue(position); }
    void setScrollPositionLater(int position) override
    {
        // The lambda holds the edit itself and not this adapter, and the edit is also the timer's
        // context, so nothing runs once the pane is gone. The delay lets the current event finish
        // first; a value outside the scroll bar's range at that time is clamped.
        QTextEdit *edit = m_edit;
        QTimer::singleShot(0, edit, [edit, position] { edit->verticalScrollBar()->setValue(position); });
    }
    // Silences the edit's own signals; those of its document are separate.
    void setQuiet(bool quiet) override { m_edit->blockSignals(quiet); }
    // A default cursor belongs to no document.
    void releaseCaret() override { m_edit->setTextCursor(QTextCursor()); }

private:
    QTextEdit *m_edit;
};

int AskWithBox(QWidget *parent, const QString &text, const QStringList &buttons)
{
    // A question comes alone, not beside the dialog of the work before it.
    DismissLingeringProgress();
    QMessageBox box(QMessageBox::Question, ProgramName.toString(), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        added.append(box.addButton(buttons[i], last ? QMessageBox::RejectRole
                                                    : (i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole)));
    }
    // Two answers ask whether to go ahead with what cannot be undone (replace a file, save what
    // the file cannot hold): Enter keeps things as they are. Of three, saving comes first.
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.size() == 2 ? added.back() : added.front()));
    box.setEscapeButton(added.back());
    box.exec();
    const qsizetype chosen = added.indexOf(box.clickedButton());
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}

} // namespace

WindowSession::WindowSession(QWidget *window, QTextEdit *pane, MessageLine *messageLine, QMenu *recentMenu)
    : BookSession(pane->document(), new EditPane(pane), window)
    , m_window(window)
    , m_messageLine(messageLine)
    , m_recentMenu(recentMenu)
    , m_noteTimer(new QTimer(this))
{
    Ask = [this](const QString &text, const QStringList &buttons) { return AskWithBox(m_window, text, buttons); };
    ChoosePath = [this](bool forSaving) {
        const QString filter = QStringLiteral("Bücher (*.txt *.html *.htm);;Alle Dateien (*)");
        const QString path = filePath();
        const QString folder = path.isEmpty() ? DocumentsFolder() : QFileInfo(path).absolutePath();
        if (!forSaving)
            return QFileDialog::getOpenFileName(m_window, QStringLiteral("Buch öffnen"), folder, filter);
        QFileDialog dialog(m_window, QStringLiteral("Buch speichern unter"), folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The session adds the extension and then asks about the file it will write: the
        // dialog's own rule for extensions differs, so it would ask about another file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(path.isEmpty() ? UntitledName.toString() + u'.' + BookSuffix.toString()
                                         : QFileInfo(path).fileName());
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    };
    ChooseCopy = [this](const QList<RecoveryStore::WaitingCopy> &copies) {
        DismissLingeringProgress();
        return ChooseRecoveryCopy(m_window, copies);
    };
    RunLongWork = [this](const QString &title, const QStringList &labels,
                         const std::function<void(LongWorkProgress &)> &work) {
        return RunBesideEventLoop(m_window, title, labels, work);
    };
    RunInSlices = [this](const QString &title, const QStringList &labels,
                         const std::function<bool(LongWorkProgress &)> &slice) {
        return ::RunInSlices(m_window, title, labels, slice);
    };

    // The window's message line, read whole and never crowding the status bar's panels.
    Note = m_messageLine->TextLabel;
    m_noteTimer->setSingleShot(true);
    connect(m_noteTimer, &QTimer::timeout, Note, [this] {
        if (!copyFailing())
            m_messageLine->setVisible(false);
    });

    connect(this, &BookSession::titleChanged, this, &WindowSession::showTitle);
    connect(this, &BookSession::modifiedChanged, m_window, &QWidget::setWindowModified);
    connect(this, &BookSession::noteShown, this, &WindowSession::showNote);
    connect(this, &BookSession::noteAdded, this, &WindowSession::addNote);
    connect(this, &BookSession::messageShown, this, &WindowSession::showMessage);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &WindowSession::fillRecentMenu);

    m_window->setAcceptDrops(true);
    m_window->installEventFilter(this);
    pane->viewport()->installEventFilter(this);
    showTitle(bookName(), document()->isModified());
}

void WindowSession::showTitle(const QString &bookName, bool modified)
{
    // Qt shows its modified mark at "[*]". Both values go into one arg call, so a "%2" within a
    // book's name is left as it is.
    m_window->setWindowTitle(QStringLiteral("%1[*] – %2").arg(bookName, ProgramName));
    m_window->setWindowModified(modified);
}

void WindowSession::showNote(const QString &text, bool lasting)
{
    m_messageLine->showMessage(text, lasting ? MessageLine::Kind::Warning : MessageLine::Kind::Information);
    // A timer still running for an earlier note would otherwise hide the lasting one.
    if (lasting)
        m_noteTimer->stop();
    else
        m_noteTimer->start(NoteTime);
}

void WindowSession::showOffer(const QString &text, const QString &offer)
{
    m_noteTimer->stop();
    m_messageLine->showMessage(text, MessageLine::Kind::Information, offer);
}

void WindowSession::addNote(const QString &text)
{
    // Beside a note of the start, not in its place.
    if (Note->isVisible()) {
        Note->setText(Note->text() + u' ' + text);
        m_messageLine->fitText();
    } else
        showNote(text, false);
}

void WindowSession::showMessage(const QString &title, const QString &text, bool warning)
{
    DismissLingeringProgress();
    if (Message)
        Message->close();
    auto *box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok,
                                m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    Message = box;
    box->open();
}

// Runs each time the menu is about to open, so the entries are always built anew from the
// session's list.
void WindowSession::fillRecentMenu()
{
    QMenu *menu = m_recentMenu;
    menu->clear();
    checkRecentFiles();
    const QStringList files = recentFiles();
    if (files.isEmpty()) {
        menu->addAction(QStringLiteral("(keine)"))->setEnabled(false);
        return;
    }
    // A long path is shortened in its middle, where the folders are, so that the menu stays
    // beside the one it opens from and the file's own name shows.
    const int widest = menu->fontMetrics().averageCharWidth() * 60;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        // The first nine entries have their digit as access key. The tenth shows "10" and answers
        // to 0.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        const QString shown = menu->fontMetrics().elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle, widest);
        // An "&" in a name is shown, not taken as the item's access letter.
        const QString caption = QStringLiteral("%1 %2").arg(number, QString(shown).replace(u'&', QStringLiteral("&&")));
        QAction *item = menu->addAction(caption);
        // The path is copied into the connection, because the list it comes from ends with this
        // function.
        connect(item, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
}

void WindowSession::closeWithoutAsking()
{
    // Must be set first: close() sends the close event at once, and the filter below reads the
    // flag.
    m_closingWithoutAsking = true;
    m_window->close();
}

bool WindowSession::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (watched == m_window) {
            // With the flag set, mayClose is not even called. A refusal ignores the event and
            // returns true, so the window does not see it and stays open.
            if (!m_closingWithoutAsking && !mayClose()) {
                event->ignore();
                return true;
            }
            // Reached only when closing is settled, with or without a question.
            finish();
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag-enter and drag-move events derive from QDropEvent, so one cast serves all of them.
        auto *drag = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        // Just a single local file is taken. Dragged text, several files or a web address go on to
        // the usual handling, so text can still be dropped into the pane.
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drop->acceptProposedAction();
            const QString path = urls.front().toLocalFile();
            // Opened after the drop returns: the question it may ask must not run inside it.
            QTimer::singleShot(0, this, [this, path] { openFile(path); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return BookSession::eventFilter(watched, event);
}
