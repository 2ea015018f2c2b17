#pragma once

#include <QWidget>

#include <memory>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace korvan {
class CallMemo;
class CountLabels;
class DBGrid;
class FollowGate;
class LayoutScaler;
class UpperEdit;
class WebCopy;
} // namespace korvan

// The main window. Two grids fill its upper part: the whole manager table on the left
// (XDBGrid1), the other call signs of the current record's manager on the right (XDBGrid2).
// Below lie the search field Edit1, the hidden editors Edit2..Edit4, "Export" and the record
// count. The commands that change data are shortcuts of a menu whose entries are all hidden; the
// buttons that take Enter for searching and storing lie covered by the right grid.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    korvan::DBGrid *XDBGrid2;
    korvan::DBGrid *XDBGrid1;
    QPushButton *quicksearchbutton;
    korvan::UpperEdit *Edit1;
    korvan::UpperEdit *Edit2;
    korvan::UpperEdit *Edit3;
    korvan::UpperEdit *Edit4;
    QMenuBar *MainMenu1;
    QMenu *editor1;
    QPushButton *mgrappendbutton;
    QAction *ManagerAppend1;
    QAction *ManagerEdit1;
    QPushButton *mgreditbutton;
    QAction *Search1;
    korvan::LayoutScaler *ResizeKit1;
    QAction *ManagerDelete1;
    QPushButton *Button1;
    korvan::WebCopy *WebCopy1;
    korvan::CallMemo *callmemo;
    QPushButton *Button2;
    QAction *SetActual1;
    QAction *setupdate1;
    QLabel *Label1;
    QLabel *Label2;

    // Handlers.
    void FormShow();
    void FormClick();
    void Edit1KeyDown(int key, Qt::KeyboardModifiers shift);
    void quicksearchbuttonClick();
    void mgrappendbuttonClick();
    void mgreditbuttonClick();
    void Button1Click();
    void Button2Click();
    void XDBGrid1CellClick(int column);
    void XDBGrid2CellClick(int column);
    void ManagerAppend1Click();
    void ManagerEdit1Click();
    void ManagerDelete1Click();
    void SetActual1Click();
    void Search1Click();
    void setupdate1Click();
    // Searches CALL, heard from the station's weak-signal program, exactly as if typed and entered.
    void followDxCall(const QString &call);

    // The controls in tab order (shown or not).
    QList<QWidget *> tabOrder() const;
    // The buttons in the order Enter offers itself to them.
    QList<QPushButton *> defaultOrder() const;

    // Keyboard dispatch for a key pressed while a control of this window has the focus:
    // menu shortcuts, then Tab and the arrows on buttons, then Enter, then the focused control.
    // True when the key was taken here.
    bool dispatchKey(QWidget *focused, QKeyEvent *event);

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOnScreen();
    void focusSearchField();
    void moveFocus(QWidget *from, bool forward);
    void updateSizeLimit();
    void startFollowing();
    bool isFreeToFollow() const;
    void showCount(const QString &text);

    std::unique_ptr<korvan::CountLabels> m_countLabels;
    bool m_shown = false;
    bool m_backgroundPressed = false;
    bool m_altGrDown = false;
    // While a download or an export runs, the window shows but takes no input: a command would
    // move the cursor the export walks, or reopen tables under a transfer.
    bool m_busy = false;
    bool m_followStarted = false;
    korvan::FollowGate *m_follow = nullptr; // set while "[follow] udp=" listens
};

extern TForm3 *Form3;

// Plain routines of the window's unit; they reach the window and the data module through the
// globals Form3 and dm.
void SplitCallSign();
void FillEditFields();
void ConnectDatabase();
void OpenTables();
