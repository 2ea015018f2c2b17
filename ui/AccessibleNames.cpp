/*
 * Gives screen readers a name and a description for the main form and its controls. It walks one
 * table of control, name and description, and applies each entry in turn. Every control pointer in
 * the table must already exist on the form when this is called.
 */
#include "AccessibleNames.h"

#include "CallMemo.h"
#include "DBGrid.h"
#include "Unit3.h"
#include "UpperEdit.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

namespace korvan {

void nameForScreenReaders(TForm3 &f)
{
    // One entry pairs a widget with UTF-8 literals for its accessible name and description.
    struct Name {
        QWidget *control;
        const char *name;
        const char *description;
    };
    // An entry with an empty description sets an empty accessible description on that control.
    const Name names[] = {
        {&f, "KORVAN", "QSL manager look-up"},
        {f.XDBGrid1, "Stations", "Call signs with their QSL manager, note and date; Up and Down browse"},
        {f.XDBGrid2, "Same manager", "The other call signs of the current station's manager; Left and Right browse"},
        {f.Edit1, "Call sign search", "Type a call sign and press Enter"},
        {f.Edit2, "Call sign", "The call sign of the record being added or edited"},
        {f.Edit3, "Manager", "The QSL manager of the record being added or edited"},
        {f.Edit4, "Note", "The note of the record being added or edited"},
        {f.quicksearchbutton, "Search", "Searches the call sign typed"},
        {f.mgrappendbutton, "Store new record", "Stores the record being added"},
        {f.mgreditbutton, "Save record", "Stores the record being edited"},
        {f.Button1, "Export", "Copies the manager table into the dBase file mgr.dbf"},
        {f.Button2, "Download", "Fetches a fresh manager table from the update server"},
        {f.callmemo, "Call list", ""},
        {f.Label1, "Record count", ""},
        {f.Label2, "Included infos", ""},
        {f.MainMenu1, "Commands", "F9 add, Ctrl+F9 edit, Ctrl+Del delete, Ctrl+D date, Ctrl+S search"},
    };
    for (const Name &n : names) {
        // Each call replaces whatever accessible name or description the control had before.
        n.control->setAccessibleName(QString::fromUtf8(n.name));
        n.control->setAccessibleDescription(QString::fromUtf8(n.description));
    }
}

} // namespace korvan
