#include "store/EditConnectionString.h"

#include "store/ConnEditForm.h"
#include "store/Connection.h"

namespace vantor {

bool EditConnectionString(Connection& connection, const QString& caption, QWidget* parent)
{
    TConnEditForm form(parent);
    form.setWindowTitle(caption);
    const QString initial = connection.connectionString();
    const QString edited = form.Edit(initial);
    // Exact comparison: a change of case alone is a change (a password may differ only there).
    if (edited == initial)
        return false;
    connection.setConnectionString(edited);
    return true;
}

} // namespace vantor
