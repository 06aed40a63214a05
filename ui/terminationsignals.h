#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGHUP (a logout, a shutdown), SIGINT and SIGQUIT (Ctrl+C and Ctrl+\ in a
// terminal) into a signal on the GUI thread, so the
// program can keep the book and end cleanly instead of dying in the middle of anything.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent);
    ~TerminationSignals() override;

signals:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
