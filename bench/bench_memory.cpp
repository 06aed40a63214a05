// Peak memory of one process holding a generated book, printed as "peak_rss_kib=N".
// Usage: bench_memory window|import|bare PARAGRAPHS WIDTH HEIGHT
//   window: the editor window holds the book and exports it once.
//   import: the editor window imports the book's markup from the clipboard and exports it once.
//   bare:   a plain rich-text pane of the edit pane's size holds the same book.

#include "application.h"
#include "benchbook.h"
#include "bookdocument.h"
#include "tform1.h"

#include <QApplication>
#include <QClipboard>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    const bool imported = argc == 5 && std::strcmp(argv[1], "import") == 0;
    if (argc != 5 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "bare") != 0 && !imported)) {
        std::fprintf(stderr, "usage: %s window|import|bare PARAGRAPHS WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const bool window = std::strcmp(argv[1], "window") == 0 || imported;
    const int paragraphs = std::atoi(argv[2]);
    const QSize size(std::atoi(argv[3]), std::atoi(argv[4]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;

    if (window) {
        Application app(qtArgc, argv);
        TForm1 form;
        form.show();
        ProcessPending();
        if (imported) {
            // The markup comes from a book that is gone before the import, as from the clipboard.
            QString markup;
            {
                QTextDocument book;
                FillBook(book, paragraphs);
                markup = BookMarkup(book);
            }
            QApplication::clipboard()->setText(markup);
            markup.clear();
            form.Importieren1Click();
        } else {
            FillBook(*form.RichEdit1->document(), paragraphs);
        }
        Settle(form.RichEdit1);
        form.Exportieren1Click();
        ProcessPending();
    } else {
        QApplication app(qtArgc, argv);
        const std::unique_ptr<QTextEdit> edit(NewBareTextEdit(size));
        FillBook(*edit->document(), paragraphs);
        Settle(edit.get());
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}
