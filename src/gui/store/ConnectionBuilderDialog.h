#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace vantor {

// Composes a connection string for one of the two providers Vantor speaks: a SQLite file or a PostgreSQL server.
// Opened by "B&uild..." of the connection dialog. Keys it does not know are not carried over.
class ConnectionBuilderDialog : public QDialog
{
    Q_OBJECT

public:
    // (parent, caption, start path, filter) -> the chosen file, empty when the chooser was cancelled.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    // The fields start from `connectionString`; an unknown or missing provider starts as SQLite.
    explicit ConnectionBuilderDialog(const QString& connectionString, QWidget* parent = nullptr);

    // The string of the chosen provider's fields; an empty password is left out.
    QString connectionString() const;

    // Replaces the file chooser of the data source "…" button; an empty chooser restores QFileDialog.
    static void setFileChooserForTesting(FileChooser chooser);

private:
    void load(const QString& text);
    void showProviderFields();
    void browseDataSource();
    bool isPostgres() const;

    QFormLayout* m_form = nullptr;
    QComboBox* m_provider = nullptr;
    QWidget* m_dataSourceRow = nullptr;
    QLineEdit* m_dataSource = nullptr;
    QToolButton* m_dataSourceBrowse = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};

} // namespace vantor
