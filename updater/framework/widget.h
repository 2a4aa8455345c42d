#ifndef WIDGET_H
#define WIDGET_H

#include <QColor>
#include <QDialog>
#include <QList>
#include <QRect>

class QAction;
class WidgetPrivate;

// Dialog base of the updater: a QDialog that can draw its own frame (frameless, translucent, soft
// shadow, rounded background, title bar with close/minimize/maximize buttons), be dragged and
// resized at its edges, keep itself above other windows by a top-level strategy, refuse or replace a
// second window of the same class and title, centre itself, and remember its geometry in the user's
// settings. GUI thread only.
class Widget : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor STORED true DESIGNABLE true)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity STORED true DESIGNABLE true)

public:
    // Any int is a value of it, so a caller's unknown strategy is well defined and handled.
    enum TopLevelStrategy : int {
        Normal = 0,    // not topmost
        ActiveTop = 1, // topmost while it is the active window
        TopMost = 2,   // topmost
        AlawysTop = 3  // topmost, one per process, raises itself whenever another window activates
    };
    enum ShowMode {
        Independent = 0,  // no check for other instances
        KeepOpened = 1,   // an open widget of the same class and title is shown instead of this one
        ReplaceOpened = 2 // such an open widget is closed and deleted, this one is shown
    };
    // Mouse regions of the hit test: edge bits, corners are sums, 16 the move area.
    enum Region {
        Outside = 0,
        TopEdge = 1,
        LeftEdge = 2,
        RightEdge = 4,
        BottomEdge = 8,
        TopLeft = 3,
        TopRight = 5,
        BottomLeft = 10,
        BottomRight = 12,
        Inside = 16
    };

    explicit Widget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Widget() override;

    void setShadowStyle(int padding, int radius, const QColor &background, const QColor &shadowColor = QColor());
    bool installFrameHead(int height, bool adjustGeometry);

    void setTopLevelStrategy(const TopLevelStrategy &strategy);
    TopLevelStrategy topLevelStrategy() const;

    QString className() const;
    static QString geometryKey(const QWidget *widget);
    void saveGeometryBy(const QString &key = QString());
    bool restoreGeometryBy(const QString &key = QString());

    static QList<Widget *> findTopLevelWidgets(const QString &title, const QString &className = QString(),
                                               bool exactTitle = false);
    static Widget *findTopLevelWidget(const QString &title, const QString &className = QString(),
                                      bool exactTitle = false);
    static QList<Widget *> findAllWidgets(const QString &title, const QString &className = QString(),
                                          bool exactTitle = false);
    static Widget *findAnyWidget(const QString &title, const QString &className = QString(),
                                 bool exactTitle = false);
    static QList<Widget *> findWidgetsByTag(const QString &tag, bool exactTag = false);
    static Widget *findWidgetByTag(const QString &tag, bool exactTag = false);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    double opacity() const;
    void setOpacity(double opacity);

    void setMovable(bool movable);
    void setSaveGeometryOnFinish(bool save);
    void setTitleTag(const QString &tag, const QString &format = QStringLiteral("[%1]"));
    QString titleTag() const;
    void showLater(int milliseconds);
    void fitToScreen();
    bool loadStyleSheet(const QString &path);
    QWidget *createShadowContainer();
    static Widget *fromWidget(QWidget *widget);
    void addAction(QAction *action);
    void addAction(QAction *action, const QObject *receiver, const char *member);

signals:
    void confirmed();

public slots:
    int exec() override;
    int exec(bool deleteOnClose, bool restoreGeometry = false);
    virtual bool show(bool deleteOnClose = false, bool restoreGeometry = false, ShowMode showMode = Independent);
    virtual void exit();
    void enableResize(bool enable = true);
    QRect measureCenterGeometry();

protected slots:
    void changedMaxNormalSize();

protected:
    Widget(WidgetPrivate *d, QWidget *parent, Qt::WindowFlags flags);

    void setupFrame(int frameHeadHeight, bool closeAndMinimizeButtons, bool frameless, bool shadow,
                    bool maximizeButton);

    // Region code of a global cursor position against the window's geometry.
    int hitTest(const QPoint &globalPos) const;
    static Qt::CursorShape cursorForRegion(int region);
    // Alpha of shadow ring i (0 at the content edge) of a band p pixels wide.
    static int shadowRingAlpha(int ring, int padding);
    // Width of the shadow band that is drawn and hit-tested now (0 when maximized or without shadow).
    int padding() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    WidgetPrivate *const d_ptr;

private:
    void createTitleButtons(bool closeAndMinimize, bool maximize);
    void placeTitleButtons();
    void placeFrameHead();
    void setTopMost(bool on);
    void prepareShow(bool deleteOnClose, bool restoreGeometry);
    Q_DISABLE_COPY(Widget)
};

#endif // WIDGET_H
