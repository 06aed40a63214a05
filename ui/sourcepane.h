#pragma once

#include <QPlainTextEdit>

// The read-only pane that shows the exported markup. What is copied out of it carries the
// markup's own line ends (CR LF) and every character as shown, as the export's copy does.
class SourcePane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SourcePane(QWidget *parent);

protected:
    QMimeData *createMimeDataFromSelection() const override;
};
