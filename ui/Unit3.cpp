#include "Unit3.h"

#include "AccessibleNames.h"
#include "CallMemo.h"
#include "CallSign.h"
#include "CountLabels.h"
#include "DBGrid.h"
#include "DateText.h"
#include "ExportCommand.h"
#include "ExportFailure.h"
#include "FollowGate.h"
#include "ImportFromDataSet.h"
#include "ImportProgress.h"
#include "ImportProgressDialog.h"
#include "ErrorBox.h"
#include "FirstStart.h"
#include "LayoutScaler.h"
#include "PictureCacheStyle.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StationListener.h"
#include "StoreError.h"
#include "Text8.h"
#include "Unit1.h"
#include "UpperEdit.h"
#include "WebCopy.h"
#include "WebCopyProgress.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

using namespace korvan;

TForm3 *Form3 = nullptr;

namespace {

constexpr QSize kDesignClient(1038, 482);

QFont fontOf(const char *family, int pixels, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The parts of the last split; callmemo shows them, one a line.
QStringList callParts;

void showEditors(bool on)
{
    Form3->Edit2->setVisible(on);
    Form3->Edit3->setVisible(on);
    Form3->Edit4->setVisible(on);
}

QPushButton *makeButton(QWidget *parent, const char *caption)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TForm3::TForm3(QWidget *parent) : QWidget(parent)
{
    Form3 = this;
    setWindowTitle(QStringLiteral("KORVAN"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    const QFont windowFont = fontOf("Tahoma", 11, false);
    const QFont gridFont = fontOf("Arial", 17, true);
    const QFont countFont = fontOf("Tahoma", 16, true);
    setFont(windowFont);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    // The labels lie on the window's surface, beneath every control.
    Label2 = new QLabel(QStringLiteral("included infos:"), this);
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setFont(countFont);

    // The controls in stacking order, each above those before it; XDBGrid2 lies over the four
    // covered buttons.
    XDBGrid1 = new DBGrid(this);
    quicksearchbutton = makeButton(this, "quicksearchbutton");
    Edit1 = new UpperEdit(this);
    Edit2 = new UpperEdit(this);
    Edit3 = new UpperEdit(this);
    Edit4 = new UpperEdit(this);
    mgrappendbutton = makeButton(this, "mgrappendbutton");
    mgreditbutton = makeButton(this, "SAVE");
    Button1 = makeButton(this, "Export");
    callmemo = new CallMemo(QStringLiteral("callmemo"), this);
    Button2 = makeButton(this, "Download");
    XDBGrid2 = new DBGrid(this);
    for (QWidget *w : {static_cast<QWidget *>(XDBGrid1), static_cast<QWidget *>(XDBGrid2)})
        w->setFont(gridFont);
    for (QWidget *w : {Edit1, Edit2, Edit3, Edit4})
        w->setFont(gridFont);
    for (QWidget *w : std::initializer_list<QWidget *>{XDBGrid1, quicksearchbutton, Edit1, Edit2, Edit3, Edit4, mgrappendbutton,
                                                       mgreditbutton, Button1, callmemo, Button2, XDBGrid2})
        w->raise();
    PictureCacheStyle::use({Label1, Label2, quicksearchbutton, mgrappendbutton, mgreditbutton, Button1, Button2});

    Edit2->hide();
    Edit3->hide();
    Edit4->hide();
    callmemo->hide();
    quicksearchbutton->setDefault(true);

    // The menu exists for its shortcuts alone: every entry is hidden. The window dispatches the
    // shortcuts itself (dispatchKey), so they work whichever control has the focus.
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setNativeMenuBar(false);
    MainMenu1->hide();
    // The bar is hidden, so none of its entries shows; the entries themselves stay enabled
    // (a QAction made invisible would be disabled as well).
    editor1 = MainMenu1->addMenu(QStringLiteral("editor"));
    auto item = [this](QMenu *menu, const char *caption, QKeySequence shortcut, void (TForm3::*handler)()) {
        QAction *a = menu->addAction(QString::fromLatin1(caption));
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, [this, handler] { ErrorBox::guard([&] { (this->*handler)(); }); });
        return a;
    };
    ManagerAppend1 = item(editor1, "Manager-Append", QKeySequence(Qt::Key_F9), &TForm3::ManagerAppend1Click);
    ManagerEdit1 = item(editor1, "Manager-Edit", QKeySequence(Qt::CTRL | Qt::Key_F9), &TForm3::ManagerEdit1Click);
    ManagerDelete1 = item(editor1, "Manager-Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete), &TForm3::ManagerDelete1Click);
    SetActual1 = item(editor1, "Set Actual", QKeySequence(Qt::CTRL | Qt::Key_D), &TForm3::SetActual1Click);
    setupdate1 = item(editor1, "setupdate", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace), &TForm3::setupdate1Click);
    Search1 = MainMenu1->addAction(QStringLiteral("Search"));
    Search1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Search1->setShortcutContext(Qt::WidgetShortcut);
    connect(Search1, &QAction::triggered, this, [this] { ErrorBox::guard([this] { Search1Click(); }); });

    WebCopy1 = new WebCopy(this);
    new WebCopyProgress(WebCopy1);

    // Design places at 1038 x 482; the scaler places every control afresh from these.
    ResizeKit1 = new LayoutScaler(this, kDesignClient);
    ResizeKit1->addControl(XDBGrid1, {9, 9, 584, 339}, 17);
    ResizeKit1->addControl(XDBGrid2, {601, 9, 428, 339}, 17);
    ResizeKit1->addControl(Edit1, {200, 406, 159, 27}, 17);
    ResizeKit1->addControl(Edit2, {44, 371, 158, 27}, 17);
    ResizeKit1->addControl(Edit3, {201, 371, 158, 27}, 17);
    ResizeKit1->addControl(Edit4, {356, 371, 179, 27}, 17);
    ResizeKit1->addControl(quicksearchbutton, {618, 307, 34, 21}, 11);
    ResizeKit1->addControl(mgrappendbutton, {736, 293, 30, 27}, 11);
    ResizeKit1->addControl(mgreditbutton, {682, 296, 30, 21}, 11);
    ResizeKit1->addControl(Button1, {494, 449, 75, 25}, 11);
    ResizeKit1->addControl(Button2, {630, 318, 75, 25}, 11);
    ResizeKit1->addControl(callmemo, {81, 436, 191, 46}, 11);
    // The count and the words before it always show their whole text.
    m_countLabels = std::make_unique<CountLabels>(Label1, QRect(904, 449, 54, 19), 16, Label2, QRect(816, 454, 69, 13), 11, Button1,
                                                  kDesignClient);
    ResizeKit1->setAfterLayout([this](QSize client) { m_countLabels->place(client); });
    resize(kDesignClient);
    ResizeKit1->apply(kDesignClient);

    auto wire = [this](QPushButton *b, void (TForm3::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { ErrorBox::guard([&] { (this->*handler)(); }); });
    };
    wire(quicksearchbutton, &TForm3::quicksearchbuttonClick);
    wire(mgrappendbutton, &TForm3::mgrappendbuttonClick);
    wire(mgreditbutton, &TForm3::mgreditbuttonClick);
    wire(Button1, &TForm3::Button1Click);
    wire(Button2, &TForm3::Button2Click);
    connect(XDBGrid1, &DBGrid::cellClick, this, [this](int column) { ErrorBox::guard([&] { XDBGrid1CellClick(column); }); });
    connect(XDBGrid2, &DBGrid::cellClick, this, [this](int column) { ErrorBox::guard([&] { XDBGrid2CellClick(column); }); });

    nameForScreenReaders(*this);
    qApp->installEventFilter(this);
}

TForm3::~TForm3()
{
    qApp->removeEventFilter(this);
    if (Form3 == this)
        Form3 = nullptr;
}

QList<QWidget *> TForm3::tabOrder() const
{
    return {XDBGrid2, XDBGrid1, quicksearchbutton, Edit1, Edit2, Edit3, Edit4,
            mgrappendbutton, mgreditbutton, Button1, callmemo, Button2};
}

QList<QPushButton *> TForm3::defaultOrder() const
{
    return {quicksearchbutton, mgrappendbutton, mgreditbutton, Button1, Button2};
}

// ---- showing -------------------------------------------------------------------------------

void TForm3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_shown) {
        m_shown = true;
        placeOnScreen();
        if (dm) {
            dm->fillEditFields = FillEditFields;
            if (!dm->SMImportFromDataSet5) {
                // The export's dataset copier belongs to the data module.
                dm->SMImportFromDataSet5 = new ImportFromDataSet(dm);
                dm->SMImportFromDataSet5->setDataSet(&dm->mgrexporttable);
                dm->SMImportFromDataSet5->setSourceDataset(&dm->mgr1t);
                new ImportProgress(dm->SMImportFromDataSet5);
            }
            XDBGrid1->setDataSource(&dm->mgr1s, {{QStringLiteral("RUFZEICHEN"), 115}, {QStringLiteral("MANAGER"), 85},
                                                 {QStringLiteral("HINWEIS"), 165}, {QStringLiteral("date"), 70}});
            XDBGrid2->setDataSource(&dm->mgr3s, {{QStringLiteral("RUFZEICHEN"), 115}, {QStringLiteral("HINWEIS"), 150},
                                                 {QStringLiteral("date"), 75}});
        }
    }
    ErrorBox::guard([this] { FormShow(); });
}

// The window is never larger than the work area of its screen; at first show it is centred there
// and, where it does not fit, shrunk into it.
void TForm3::placeOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize largest = area.size() - frame;
    setMaximumSize(largest);
    const QSize client = size().boundedTo(largest);
    resize(client);
    const int x = area.x() + std::max(0, (area.width() - client.width() - frame.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - client.height() - frame.height()) / 2);
    move(x, y);
}

void TForm3::FormShow()
{
    if (!dm->mgr1t.active())
        ConnectDatabase();
    Edit1->setFocus();
    showCount(QString::number(dm->mgr1t.RecordCount()) + QStringLiteral(" records included"));
    startFollowing();
}

void TForm3::showCount(const QString &text)
{
    Label1->setText(text);
    m_countLabels->place(size());
}

void ConnectDatabase()
{
    const DataLocation location = programDataLocation();
    FirstStart::prepare(location);
    const QList<Connection *> connections = dm->connections();
    for (Connection *c : connections)
        c->setConnectPath(location.folder);
    for (Connection *c : connections)
        c->connect();
    OpenTables();
}

void OpenTables()
{
    dm->mgr1t.open();
    dm->mgr2t.open();
    dm->mgr3t.open();
    dm->settingstable.open();
    dm->mgrexporttable.open();
}

// ---- mouse ---------------------------------------------------------------------------------

void TForm3::mousePressEvent(QMouseEvent *event)
{
    // Only the free background counts; a click on a label is not the window's.
    const QWidget *child = childAt(event->position().toPoint());
    m_backgroundPressed = !child;
    QWidget::mousePressEvent(event);
}

void TForm3::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_backgroundPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ErrorBox::guard([this] { FormClick(); });
    m_backgroundPressed = false;
    QWidget::mouseReleaseEvent(event);
}

// After a progress window closed, the window takes the activation back with the focus.
void TForm3::focusSearchField()
{
    if (!isActiveWindow())
        activateWindow();
    Edit1->setFocus();
}

void TForm3::FormClick()
{
    Edit1->setFocus();
}

void TForm3::XDBGrid1CellClick(int)
{
    Edit1->setFocus();
}

void TForm3::XDBGrid2CellClick(int)
{
    Edit1->setFocus();
}

// ---- keyboard ------------------------------------------------------------------------------

namespace {

struct BusyFlag {
    bool &flag;
    explicit BusyFlag(bool &f) : flag(f) { flag = true; }
    ~BusyFlag() { flag = false; }
};

// The keys of the search field that the window handles itself: Enter and the plain arrows.
bool isSearchFieldKey(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (m_busy && isInput(event->type())) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this)
            return true;
    }
    if (watched == this && event->type() == QEvent::WindowDeactivate)
        m_altGrDown = false; // its release may go to another program
    if (event->type() == QEvent::ShortcutOverride && watched == Edit1 && isSearchFieldKey(*static_cast<QKeyEvent *>(event))) {
        // The window dispatches these keys itself and no shortcut uses them: the search field
        // claims them at once, without the line edit's long look through the standard keys.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_AltGr)
        m_altGrDown = event->type() == QEvent::KeyPress;
    if (event->type() != QEvent::KeyPress)
        return false;
    // A key is dispatched once, where it is delivered first: to the focused control.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    QWidget *focused = QApplication::focusWidget();
    if (focused ? widget != focused : widget != this)
        return false;
    SqliteDb::endHeldReads(); // each key reads what others wrote meanwhile
    return dispatchKey(widget, key);
}

bool TForm3::dispatchKey(QWidget *focused, QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool altGr = m_altGrDown || (event->modifiers() & Qt::GroupSwitchModifier);

    // 1. Menu shortcuts, hidden items included, before the focused control sees the key.
    if (!altGr && key != Qt::Key_unknown) {
        const QKeySequence pressed(QKeyCombination(mods, Qt::Key(key)));
        const QList<QAction *> items{ManagerAppend1, ManagerEdit1, ManagerDelete1, SetActual1, setupdate1, Search1};
        for (QAction *a : items) {
            if (a->shortcut().isEmpty() || a->shortcut() != pressed || !a->isEnabled())
                continue;
            if (a != Search1 && !editor1->menuAction()->isEnabled())
                continue;
            a->trigger();
            return true;
        }
    }

    // 2. Tab and Shift+Tab (the grids keep them); the arrows on a focused button.
    const bool isGrid = qobject_cast<DBGrid *>(focused) != nullptr;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier)) && !isGrid) {
        moveFocus(focused, key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return true;
    }
    if (qobject_cast<QPushButton *>(focused)) {
        if (key == Qt::Key_Right || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Up) {
            moveFocus(focused, key == Qt::Key_Right || key == Qt::Key_Down);
            return true;
        }
    }

    // 3. Enter without Shift, Ctrl or Alt: the focused button, or else the first default button.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        && focused != callmemo) {
        if (auto *button = qobject_cast<QPushButton *>(focused)) {
            button->click();
            return true;
        }
        for (QPushButton *b : defaultOrder()) {
            if (b->isDefault() && !b->isHidden() && b->isEnabled()) {
                b->click();
                return true;
            }
        }
        return true;
    }

    // 4. Everything else goes to the focused control; Edit1 sees it in its key-down handler first.
    // An arrow key there has done its work once the handler cleared the field: in an empty field
    // the line edit would do nothing with it.
    if (focused == Edit1) {
        ErrorBox::guard([&] { Edit1KeyDown(key, mods); });
        return isSearchFieldKey(*event) && Edit1->text().isEmpty();
    }
    return false;
}

void TForm3::moveFocus(QWidget *from, bool forward)
{
    const QList<QWidget *> order = tabOrder();
    qsizetype at = order.indexOf(from);
    if (at < 0)
        at = forward ? order.size() - 1 : 0;
    for (qsizetype step = 1; step <= order.size(); ++step) {
        const qsizetype i = ((at + (forward ? step : -step)) % order.size() + order.size()) % order.size();
        QWidget *w = order.at(i);
        if (!w->isHidden() && w->isEnabled()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// Up and Down step through the left grid, Left and Right through the right grid; at an end the
// next press wraps around. The field is cleared after every arrow key.
void TForm3::Edit1KeyDown(int key, Qt::KeyboardModifiers)
{
    Cursor *cursor = nullptr;
    bool forward = false;
    switch (key) {
    case Qt::Key_Down: cursor = &dm->mgr1t; forward = true; break;
    case Qt::Key_Up: cursor = &dm->mgr1t; forward = false; break;
    case Qt::Key_Left: cursor = &dm->mgr3t; forward = false; break;
    case Qt::Key_Right: cursor = &dm->mgr3t; forward = true; break;
    default: return;
    }
    forward ? cursor->Next() : cursor->Prior();
    Edit1->setFocus();
    if (forward ? cursor->Eof() : cursor->Bof())
        forward ? cursor->First() : cursor->Last();
    Edit1->clear();
}

// ---- look-up -------------------------------------------------------------------------------

void SplitCallSign()
{
    const QString text = Form3->Edit1->text();
    const SplitCallSignResult split = splitCallSign(text);
    callParts = split.parts;
    Form3->callmemo->setLines(callParts);
    if (split.text != text)
        Form3->Edit1->setText(split.text);
}

void TForm3::quicksearchbuttonClick()
{
    SplitCallSign();
    if (!quickSearch(*dm, Edit1->text()))
        messageBeep();
    Edit1->clear();
    Edit1->setFocus();
}

void FillEditFields()
{
    // Setting a line edit's text lays it out again even when the text stays the same; an editor
    // that already holds the text as setting it would leave it (cursor at the end, nothing
    // selected, no undo) is left alone.
    const auto fill = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text || edit->cursorPosition() != text.size() || edit->hasSelectedText()
            || edit->isUndoAvailable() || edit->isRedoAvailable())
            edit->setText(text);
    };
    fill(Form3->Edit2, dm->mgr1tRUFZEICHEN.AsString());
    fill(Form3->Edit3, dm->mgr1tMANAGER.AsString());
    fill(Form3->Edit4, dm->mgr1tHINWEIS.AsString());
}

// ---- maintenance ---------------------------------------------------------------------------

void TForm3::ManagerAppend1Click()
{
    quicksearchbutton->setDefault(false);
    Edit2->show();
    Edit2->setText(LastSearchText);
    Edit3->show();
    Edit3->clear();
    Edit4->show();
    Edit4->clear();
    Edit3->setFocus();
    mgrappendbutton->setDefault(true);
}

void TForm3::mgrappendbuttonClick()
{
    // A call sign is stored the way the search looks for it, so its own text finds it again.
    const QString call = storedCallSign(Edit2->text()), manager = Edit3->text(), note = Edit4->text();
    dm->mgr1t.AppendRecord({call, manager, note, todayText()});
    showEditors(false);
    mgrappendbutton->setDefault(false);
    dm->mgr1t.Refresh();
    dm->mgr3t.Refresh();
    showCount(QString::number(dm->mgr1t.RecordCount()));
    quicksearchbutton->setDefault(true);
    Edit1->setFocus();
}

void TForm3::ManagerEdit1Click()
{
    quicksearchbutton->setDefault(false);
    showEditors(true);
    Edit3->setFocus();
    mgreditbutton->setDefault(true);
}

void TForm3::mgreditbuttonClick()
{
    dm->mgr1t.Edit();
    dm->mgr1tRUFZEICHEN.setAsString(storedCallSign(Edit2->text()));
    dm->mgr1tMANAGER.setAsString(Edit3->text());
    dm->mgr1tHINWEIS.setAsString(Edit4->text());
    dm->mgr1tdate.setAsAnsiString(toCp1252(todayText()));
    showEditors(false);
    dm->mgr1t.Post();
    mgreditbutton->setDefault(false);
    quicksearchbutton->setDefault(true);
    Edit1->setFocus();
}

void TForm3::ManagerDelete1Click()
{
    dm->mgr1t.Delete();
    showEditors(false);
    dm->mgr1t.Refresh();
    dm->mgr3t.Refresh();
    showCount(QString::number(dm->mgr1t.RecordCount()));
    Edit1->setFocus();
}

void TForm3::SetActual1Click()
{
    dm->mgr1t.Edit();
    dm->mgr1tdate.setAsAnsiString(toCp1252(todayText()));
    dm->mgr1t.Post();
}

void TForm3::Search1Click()
{
    showEditors(false);
    mgreditbutton->setDefault(false);
    Edit1->clear();
    Edit1->setFocus();
    quicksearchbutton->setDefault(true);
}

void TForm3::setupdate1Click()
{
    dm->settingstable.Edit();
}

// ---- following the station ---------------------------------------------------------------

// With "[follow] udp=" set, the window listens for the station's weak-signal program once it has
// shown; a port it cannot take is reported once.
void TForm3::startFollowing()
{
    if (m_followStarted)
        return;
    m_followStarted = true;
    const Settings settings = Settings::load(programDataFolder());
    if (settings.followUdp.isEmpty())
        return;
    auto listener = std::make_unique<StationListener>();
    const QString problem = listener->listen(settings.followUdp, settings.followGroup);
    if (!problem.isEmpty())
        throw StoreError(problem);
    listener->setParent(this);
    m_follow = new FollowGate([this] { return isFreeToFollow(); }, [this](const QString &call) { followDxCall(call); }, this);
    connect(listener.release(), &StationListener::dxCallHeard, m_follow, &FollowGate::offer);
    connect(Edit1, &QLineEdit::textChanged, m_follow, &FollowGate::retry);
}

bool TForm3::isFreeToFollow() const
{
    return Edit1->text().isEmpty() && Edit2->isHidden() && !m_busy && !QApplication::activeModalWidget() && dm && dm->mgr1t.active();
}

void TForm3::followDxCall(const QString &call)
{
    Edit1->setText(upperEachLetter(call));
    ErrorBox::guard([this] { quicksearchbuttonClick(); });
}

// ---- exchange ------------------------------------------------------------------------------

void TForm3::Button1Click()
{
    dm->mgrexporttable.close();
    dm->mgrexporttable.setExclusive(true);
    dm->mgrexporttable.emptyTable();
    dm->mgrexporttable.setExclusive(false);
    dm->mgrexporttable.open();
    dm->SMImportFromDataSet5->setMappings(exportMappings());
    ImportCounters counters;
    {
        BusyFlag busy(m_busy);
        counters = dm->SMImportFromDataSet5->Execute();
    }
    focusSearchField();
    // A write that failed (a full disk) is shown, with where and how far the export got.
    if (const int error = dm->SMImportFromDataSet5->writeError())
        throw StoreError(exportWriteFailureText(dm->mgrexporttable.filePath(), counters.added, dm->mgr1t.RecordCount(), error));
    // A copy that could not read the whole table says so.
    if (const auto &failure = dm->SMImportFromDataSet5->failure())
        throw StoreError(*failure);
}

void TForm3::Button2Click()
{
    dm->settingstable.close();
    dm->mgr1t.close();
    dm->mgr2t.close();
    dm->mgr3t.close();
    const QString folder = programDataFolder();
    const Settings settings = Settings::load(folder);
    WebCopy1->clearItems();
    WebCopyItem &item = WebCopy1->addItem();
    item.protocol = WebCopyItem::MultiFtp;
    item.url = QStringLiteral("korvan2020data\\mgr.ad*");
    item.ftpHost = settings.updateHost;
    item.ftpUserId = settings.updateUser;
    item.ftpPassword = settings.updatePassword;
    item.targetDir = folder;
    item.ftpPort = settings.updatePort;
    item.ftpTls = settings.updateTls;
    item.ftpCaFile = settings.updateCaFile;
    auto reopen = [this] {
        dm->settingstable.open();
        dm->settingstable.Edit();
        dm->settingstable.Post();
        dm->settingstable.Refresh();
        dm->mgr1t.open();
        dm->mgr2t.open();
        dm->mgr3t.open();
        focusSearchField();
    };
    try {
        {
            BusyFlag busy(m_busy);
            WebCopy1->Execute();
        }
        activateWindow(); // back from the progress window, also when reopening fails below
    } catch (...) {
        activateWindow();
        // A local write failure (a full disk): the old files are intact, so the tables reopen on
        // them before the error is shown.
        ErrorBox::guard(reopen);
        throw;
    }
    reopen();
    // A download that failed says so, every failure at once, with the tables open again.
    if (const QString failure = WebCopy1->failureText(); !failure.isEmpty())
        throw StoreError(failure);
}
