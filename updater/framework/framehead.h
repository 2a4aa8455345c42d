#ifndef FRAMEHEAD_H
#define FRAMEHEAD_H

#include <QWidget>

namespace Ui {
class FrameHead;
class LogoWidget;
}

// The title bar a frameless Widget draws for itself: it shows the parent's window title and
// follows every change of it. Dragging and the maximize double click are handled by the Widget.
class FrameHead : public QWidget
{
    Q_OBJECT
public:
    explicit FrameHead(QWidget *parent = nullptr);
    ~FrameHead() override;

private:
    Ui::FrameHead *ui;
};

// A self-contained title-bar strip with its own minimize, maximize and close buttons, acting on the
// outermost window around it.
class LogoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LogoWidget(QWidget *parent = nullptr);
    ~LogoWidget() override;
    Ui::LogoWidget *form() const { return ui; }

private slots:
    void on_pushButtonClose_clicked();
    void on_pushButtonMaximized_clicked();
    void on_pushButtonMinimized_clicked();

private:
    QWidget *outermost();
    Ui::LogoWidget *ui;
};

#endif // FRAMEHEAD_H
