#pragma once

#include "TestData.h"

#include <QStringList>

#include <memory>

class TForm3;
class Tdm;

namespace korvan::test {

// Under the offscreen platform, a 1920 x 1080 screen at 96 dpi (the default screen is 800 x 600,
// smaller than the window). Call before the QApplication is created.
void useOffscreenScreen(int width = 1920, int height = 1080);

// The real main window and data module on a data folder of their own, shown and active, with
// error boxes and beeps captured instead of shown and sounded.
class WindowFixture {
public:
    // Creates the data folder with ROWS; PREPARE may change it before the window starts.
    explicit WindowFixture(const QList<ManagerRow> &rows = {}, const std::function<void(TempDataFolder &)> &prepare = {});
    ~WindowFixture();

    TForm3 *form() const { return m_form.get(); }
    Tdm *module() const { return m_module.get(); }
    TempDataFolder &data() { return *m_data; }

    QStringList errors;  // texts of the error boxes shown
    QString errorCaption;
    int beeps = 0;

private:
    std::unique_ptr<TempDataFolder> m_data;
    std::unique_ptr<TForm3> m_form;
    std::unique_ptr<Tdm> m_module;
};

// The call signs the right grid shows, read through its model after a refresh.
QStringList rightGrid(const TForm3 *form);

} // namespace korvan::test
