// Peak memory of one process holding a generated book, printed as "peak_rss_kib=N".
// Usage: bench_memory window|unchecked|import|bare|dictionary|empty PARAGRAPHS WIDTH HEIGHT
//   window:     the editor window holds the book, spell checks all of it and exports it once.
//   unchecked:  the same with spell checking off.
//   import:     the window imports the book's markup from the clipboard, checks and exports it.
//   bare:       a plain rich-text pane of the edit pane's size holds the same book.
//   dictionary: the resident memory the spell checker's dictionary takes when loaded.
//   empty:      prints 0 (the dictionary's figure is already a difference).

#include "application.h"
#include "benchbook.h"
#include "bookdocument.h"
#include "spellmarks.h"
#include "tform1.h"

#include <QApplication>
#include <QClipboard>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

long ResidentKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

int main(int argc, char **argv)
{
    const std::string mode = argc == 5 ? argv[1] : "";
    if (mode != "window" && mode != "unchecked" && mode != "import" && mode != "bare" && mode != "dictionary" && mode != "empty") {
        std::fprintf(stderr, "usage: %s window|unchecked|import|bare|dictionary|empty PARAGRAPHS WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const bool imported = mode == "import";
    const bool window = mode == "window" || mode == "unchecked" || imported;
    const int paragraphs = std::atoi(argv[2]);
    const QSize size(std::atoi(argv[3]), std::atoi(argv[4]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;

    if (window) {
        Application app(qtArgc, argv);
        TForm1 form;
        if (mode == "unchecked")
            form.Rechtschreibungprfen1->trigger();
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
        while (!SpellMarks::of(form.RichEdit1)->isIdle())
            ProcessPending();
        form.Exportieren1Click();
        ProcessPending();
    } else if (mode == "dictionary" || mode == "empty") {
        // The dictionary's own share: resident memory before and after loading it. The peak
        // cannot tell it here, as Linux carries the launching process's peak over into this one.
        if (mode == "dictionary") {
            const long before = ResidentKiB();
            SpellChecker checker(SpellChecker::DefaultFolder());
            if (!checker.setLanguage(checker.preferredLanguage()) || checker.isMisspelled(u"Haus"))
                return 1;
            std::printf("peak_rss_kib=%ld\n", ResidentKiB() - before);
        } else {
            std::printf("peak_rss_kib=0\n");
        }
        return 0;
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
