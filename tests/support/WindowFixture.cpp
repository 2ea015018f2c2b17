#include "WindowFixture.h"

#include "DBGrid.h"
#include "ErrorBox.h"
#include "GridModel.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QTest>

namespace korvan::test {

void useOffscreenScreen(int width, int height)
{
    const QString path = QDir::temp().filePath(QStringLiteral("korvan-offscreen-%1x%2.json").arg(width).arg(height));
    // Test programs running side by side share the file: it is replaced whole, never seen half
    // written by another one starting up.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                                  "\"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
        file.commit();
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
}

WindowFixture::WindowFixture(const QList<ManagerRow> &rows, const std::function<void(TempDataFolder &)> &prepare)
    : m_data(std::make_unique<TempDataFolder>(rows))
{
    if (prepare)
        prepare(*m_data);
    korvan::testDataFolderOverride = m_data->path();
    ErrorBox::setPresenter([this](const QString &caption, const QString &text) {
        errorCaption = caption;
        errors.append(text);
    });
    setBeepHook([this] { ++beeps; });
    LastSearchText.clear();
    m_form = std::make_unique<TForm3>();
    m_module = std::make_unique<Tdm>();
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    if (!QTest::qWaitForWindowActive(m_form.get()))
        qWarning("the window did not become active");
    QCoreApplication::processEvents();
}

WindowFixture::~WindowFixture()
{
    m_form.reset();
    m_module.reset();
    ErrorBox::setPresenter({});
    setBeepHook({});
    korvan::testDataFolderOverride.clear();
}

QStringList rightGrid(const TForm3 *f)
{
    f->XDBGrid2->gridModel()->refresh();
    QStringList calls;
    for (int r = 0; r < f->XDBGrid2->model()->rowCount(); ++r)
        calls.append(f->XDBGrid2->model()->index(r, 0).data().toString());
    return calls;
}

} // namespace korvan::test
