#pragma once

#include <QApplication>
#include <QTranslator>

// The editor's application object: German Qt texts, the program icon, and an error that
// escapes a command shown in a message box instead of ending the program.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void showError(const QString &text);

    QTranslator m_qtTranslator;
};
