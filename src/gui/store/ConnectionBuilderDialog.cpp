/*
 * Composes a connection string for SQLite or PostgreSQL from separate fields. The constructor
 * builds the widgets and then calls load(), which parses the given text into them; after that the
 * provider box decides both which rows show and which fields connectionString() reads. The caller
 * runs the dialog and asks for connectionString() once it was accepted. The result is built from
 * the fields alone, so a key that has no field is not carried over.
 */
#include "store/ConnectionBuilderDialog.h"

#include "store/ConnectionString.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantor {

namespace {

const QString kSqlite = QStringLiteral("SQLite");
const QString kPostgres = QStringLiteral("PostgreSQL");
const QString kDefaultHost = QStringLiteral("127.0.0.1");
constexpr int kDefaultPort = 5432;

ConnectionBuilderDialog::FileChooser& testFileChooser()
{
    static ConnectionBuilderDialog::FileChooser chooser;
    return chooser;
}

QLineEdit* namedLineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

ConnectionBuilderDialog::ConnectionBuilderDialog(const QString& connectionString, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnectionBuilderDialog"));
    setWindowTitle(tr("Build Connection String"));

    m_provider = new QComboBox(this);
    m_provider->setObjectName(QStringLiteral("Provider"));
    // load() picks the provider by index, so the order here is fixed: 0 is SQLite, 1 is
    // PostgreSQL. The names are not translated because they are written into the string and
    // compared by isPostgres().
    m_provider->addItems({kSqlite, kPostgres});

    m_dataSourceRow = new QWidget(this);
    m_dataSource = namedLineEdit("DataSource", m_dataSourceRow);
    m_dataSource->setMinimumWidth(260);
    m_dataSourceBrowse = new QToolButton(m_dataSourceRow);
    m_dataSourceBrowse->setObjectName(QStringLiteral("DataSourceBrowse"));
    m_dataSourceBrowse->setText(QStringLiteral("…"));
    m_dataSourceBrowse->setAccessibleName(tr("Browse for the database file"));
    auto* dataSourceLayout = new QHBoxLayout(m_dataSourceRow);
    dataSourceLayout->setContentsMargins(0, 0, 0, 0);
    dataSourceLayout->addWidget(m_dataSource);
    dataSourceLayout->addWidget(m_dataSourceBrowse);

    m_host = namedLineEdit("Host", this);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("Port"));
    m_port->setRange(1, 65535);
    m_database = namedLineEdit("Database", this);
    m_user = namedLineEdit("UserID", this);
    m_password = namedLineEdit("Password", this);
    m_password->setEchoMode(QLineEdit::Password);

    m_form = new QFormLayout;
    m_form->addRow(tr("&Provider:"), m_provider);
    m_form->addRow(tr("&Data source:"), m_dataSourceRow);
    m_form->addRow(tr("&Host:"), m_host);
    m_form->addRow(tr("P&ort:"), m_port);
    m_form->addRow(tr("Data&base:"), m_database);
    m_form->addRow(tr("&User ID:"), m_user);
    m_form->addRow(tr("Pass&word:"), m_password);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_dataSourceBrowse, &QToolButton::clicked, this, &ConnectionBuilderDialog::browseDataSource);
    connect(m_provider, &QComboBox::currentIndexChanged, this, &ConnectionBuilderDialog::showProviderFields);

    load(connectionString);
}

void ConnectionBuilderDialog::load(const QString& text)
{
    const ConnectionString::Pairs pairs = ConnectionString::parse(text);
    // A prefix in either case is enough, so "postgres" and "PostgreSQL" both select the second
    // entry; another name or no provider at all selects SQLite.
    const bool postgres = ConnectionString::value(pairs, {QStringLiteral("Provider")})
                              .startsWith(QLatin1String("postgres"), Qt::CaseInsensitive);
    m_provider->setCurrentIndex(postgres ? 1 : 0);

    // "Data Source" names the file for SQLite and is one of the host keys for PostgreSQL.
    if (postgres) {
        // With "Provider=PostgreSQL;Data Source=db1" the host box gets "db1" and the SQLite file
        // box stays empty.
        const QString host = ConnectionString::value(
            pairs, {QStringLiteral("Host"), QStringLiteral("Server"), QStringLiteral("Data Source")});
        m_host->setText(host.isEmpty() ? kDefaultHost : host);
    } else {
        m_dataSource->setText(ConnectionString::value(pairs, {QStringLiteral("Data Source")}));
        // Fills the hidden host box, so that a switch to PostgreSQL starts with the default host.
        m_host->setText(kDefaultHost);
    }
    bool portOk = false;
    const int port = ConnectionString::value(pairs, {QStringLiteral("Port")}).toInt(&portOk);
    // The range is checked here because setValue() would clamp: "70000" would turn into 65535.
    // Instead it falls back to 5432, as do a missing port and text that is not a number.
    m_port->setValue(portOk && port >= m_port->minimum() && port <= m_port->maximum() ? port : kDefaultPort);
    // Several spellings are read but one is written: for PostgreSQL, "Initial Catalog=shop" comes
    // back from connectionString() as Database with the value "shop".
    m_database->setText(ConnectionString::value(
        pairs, {QStringLiteral("Database"), QStringLiteral("Initial Catalog"), QStringLiteral("Location")}));
    m_user->setText(ConnectionString::value(pairs, {QStringLiteral("User ID"), QStringLiteral("User"),
                                                    QStringLiteral("Username"), QStringLiteral("UID")}));
    m_password->setText(ConnectionString::value(pairs, {QStringLiteral("Password"), QStringLiteral("PWD")}));

    // Needed although the provider box is connected: choosing SQLite leaves the index at 0, so no
    // signal fires and the PostgreSQL rows would stay visible.
    showProviderFields();
}

bool ConnectionBuilderDialog::isPostgres() const
{
    return m_provider->currentText() == kPostgres;
}

// Hidden rows keep their contents, so switching the provider back and forth loses nothing typed.
void ConnectionBuilderDialog::showProviderFields()
{
    const bool postgres = isPostgres();
    m_form->setRowVisible(m_dataSourceRow, !postgres);
    for (QWidget* field : {static_cast<QWidget*>(m_host), static_cast<QWidget*>(m_port),
                           static_cast<QWidget*>(m_database), static_cast<QWidget*>(m_user),
                           static_cast<QWidget*>(m_password)})
        m_form->setRowVisible(field, postgres);
    adjustSize();
}

QString ConnectionBuilderDialog::connectionString() const
{
    ConnectionString::Pairs pairs;
    if (!isPostgres()) {
        // For SQLite only the file counts; text left in the hidden server fields is not written.
        pairs = {{QStringLiteral("Provider"), kSqlite}, {QStringLiteral("Data Source"), m_dataSource->text()}};
        return ConnectionString::compose(pairs);
    }
    pairs = {{QStringLiteral("Provider"), kPostgres},
             {QStringLiteral("Host"), m_host->text()},
             {QStringLiteral("Port"), QString::number(m_port->value())},
             {QStringLiteral("Database"), m_database->text()},
             {QStringLiteral("User ID"), m_user->text()}};
    // An empty password is left out entirely rather than written as an empty pair; a mask the
    // caller passed in goes back unchanged as long as the user leaves it.
    if (!m_password->text().isEmpty())
        pairs.append({QStringLiteral("Password"), m_password->text()});
    return ConnectionString::compose(pairs);
}

void ConnectionBuilderDialog::browseDataSource()
{
    const QString caption = tr("SQLite Database");
    const QString filter = tr("SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)");
    QString chosen;
    // The real dialog is a save dialog with its overwrite question off, because picking an
    // existing database only records its path here and writes nothing.
    if (testFileChooser()) {
        chosen = testFileChooser()(this, caption, m_dataSource->text(), filter);
    } else {
        // A file that does not exist yet is fine: an empty database gets its tables on first open.
        chosen = QFileDialog::getSaveFileName(this, caption, m_dataSource->text(), filter, nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    }
    if (!chosen.isEmpty())
        m_dataSource->setText(QDir::toNativeSeparators(chosen));
}

void ConnectionBuilderDialog::setFileChooserForTesting(FileChooser chooser)
{
    testFileChooser() = std::move(chooser);
}

} // namespace vantor
