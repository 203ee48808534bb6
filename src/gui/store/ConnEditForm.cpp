/*
 * Runs a modal dialog in which the user edits one connection as text, either as a reference to a
 * data link file or as a connection string. Edit() drives it: load() splits the incoming string
 * onto the widgets, the event loop runs, and result() puts a string together again from whichever
 * radio button is checked. Stored passwords stay out of the edit box: load() shows masks, and
 * unmasked() swaps them back using the initial string kept in the members, so load() has to run
 * before result(). The file chooser and the builder can be replaced process-wide through two
 * static functions.
 */
#include "store/ConnEditForm.h"

#include "shell/Locations.h"
#include "shell/MessageBoxes.h"
#include "store/ConnectionBuilderDialog.h"
#include "store/ConnectionString.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vantor {

namespace {

const QString kDataLinkPrefix = QStringLiteral("FILE NAME=");
const QString kMaskedPassword = QStringLiteral("******"); // what ConnectionString::maskPasswords puts in
constexpr int kMaxDataLinkPath = 260;                     // MAX_PATH, as the data link reference allows

// Function-local static, so it is created on first use and shared by every dialog. An empty
// function tests false, which selects the real chooser.
TConnEditForm::FileChooser& testFileChooser()
{
    static TConnEditForm::FileChooser chooser;
    return chooser;
}

TConnEditForm::Builder& testBuilder()
{
    static TConnEditForm::Builder builder;
    return builder;
}

// Either separator counts as a folder on every platform: a data link path may come from a Windows machine.
qsizetype lastSeparator(const QString& path)
{
    // lastIndexOf gives -1 for a missing separator, so the maximum is -1 only when the path has
    // neither; "C:\links/a.udl" gives 8, the later of the two.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

bool sameFolder(const QString& a, const QString& b)
{
    // Compares text only, without touching the disk: "/a/b/../links/" and "/a/links" match, but a
    // symbolic link and its target do not.
    const auto clean = [](const QString& dir) { return QDir::cleanPath(QDir::fromNativeSeparators(dir)); };
#ifdef Q_OS_WIN
    return clean(a).compare(clean(b), Qt::CaseInsensitive) == 0;
#else
    return clean(a) == clean(b);
#endif
}

QPushButton* namedButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TConnEditForm::TConnEditForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnEditForm"));

    auto* source = new QGroupBox(tr("Source of Connection"), this);
    source->setObjectName(QStringLiteral("SourceOfConnection"));
    m_useDataLinkFile = new QRadioButton(tr("Use Data &Link File"), source);
    m_useDataLinkFile->setObjectName(QStringLiteral("UseDataLinkFile"));
    m_dataLinkFile = new QComboBox(source);
    m_dataLinkFile->setObjectName(QStringLiteral("DataLinkFile"));
    m_dataLinkFile->setEditable(true);
    m_dataLinkFile->setInsertPolicy(QComboBox::NoInsert); // Enter means OK, not "add to the list"
    m_dataLinkFile->setMinimumWidth(300);
    m_dataLinkFile->setAccessibleName(tr("Data link file"));
    m_browse = namedButton(tr("&Browse..."), "Browse", source);
    m_useConnectionString = new QRadioButton(tr("Use &Connection String"), source);
    m_useConnectionString->setObjectName(QStringLiteral("UseConnectionString"));
    m_connectionString = new QLineEdit(source);
    m_connectionString->setObjectName(QStringLiteral("ConnectionString"));
    m_connectionString->setMinimumWidth(300);
    m_connectionString->setAccessibleName(tr("Connection string"));
    m_build = namedButton(tr("B&uild..."), "Build", source);
    // Push buttons in a dialog are auto-default and would take Enter while focused; with that off,
    // Enter still reaches OK.
    for (QPushButton* button : {m_browse, m_build})
        button->setAutoDefault(false);

    auto* grid = new QGridLayout(source);
    grid->setColumnMinimumWidth(0, 16); // the boxes sit indented under their radio button
    grid->addWidget(m_useDataLinkFile, 0, 0, 1, 3);
    grid->addWidget(m_dataLinkFile, 1, 1);
    grid->addWidget(m_browse, 1, 2);
    grid->addWidget(m_useConnectionString, 2, 0, 1, 3);
    grid->addWidget(m_connectionString, 3, 1);
    grid->addWidget(m_build, 3, 2);

    auto* ok = namedButton(tr("OK"), "OKButton", this);
    ok->setDefault(true);
    auto* cancel = namedButton(tr("Cancel"), "CancelButton", this);
    auto* help = namedButton(tr("&Help"), "HelpButton", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Changing the source toggles both radio buttons, so sourceChanged() runs twice; it only reads
    // the current state, so the repeat changes nothing.
    connect(m_useDataLinkFile, &QRadioButton::toggled, this, &TConnEditForm::sourceChanged);
    connect(m_useConnectionString, &QRadioButton::toggled, this, &TConnEditForm::sourceChanged);
    connect(m_browse, &QPushButton::clicked, this, &TConnEditForm::browseDataLinkFile);
    connect(m_build, &QPushButton::clicked, this, &TConnEditForm::buildConnectionString);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TConnEditForm::showHelp);
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &TConnEditForm::showHelp);

    fillDataLinkFiles();
    // Comes after the connects on purpose: the toggled signal makes sourceChanged() set the first
    // enabled states.
    m_useDataLinkFile->setChecked(true);
    centreOnScreen();
}

// The widgets outlive exec(), so result() can still read them. Cancel hands back the argument
// itself, which lets a caller detect "no change" by comparing.
QString TConnEditForm::Edit(const QString& connectionString)
{
    load(connectionString);
    return exec() == QDialog::Accepted ? result() : connectionString;
}

void TConnEditForm::load(const QString& connectionString)
{
    m_initialText = connectionString;
    m_maskedText.clear();
    m_editShowsInitial = false;
    m_useDataLinkFile->setChecked(true);
    if (ConnectionString::isDataLinkReference(connectionString)) {
        const QString path = ConnectionString::dataLinkPath(connectionString).left(kMaxDataLinkPath);
        const qsizetype separator = lastSeparator(path);
        const bool inDataLinkDir = separator >= 0 && sameFolder(path.left(separator), Locations::dataLinkDir());
        // A file in the data link folder shows as its bare name, as in the drop-down list; one
        // from elsewhere keeps its path. result() reverses this by adding the folder to names
        // without a separator.
        m_dataLinkFile->setEditText(inDataLinkDir ? path.mid(separator + 1) : path);
    } else {
        // A stored password never shows in plain text; unmasked() gives it back on OK.
        m_maskedText = ConnectionString::maskPasswords(connectionString);
        m_connectionString->setText(m_maskedText);
        m_editShowsInitial = true;
        m_useConnectionString->setChecked(true);
    }
    // Needed even after setChecked(): checking a button that is already checked emits no signal,
    // as when a data link reference is loaded into a new form.
    sourceChanged();
}

// Hides QDialog::result(), so an unqualified call in this class gives the connection text, not the
// dialog code. An empty file box gives an empty string rather than a bare prefix.
QString TConnEditForm::result() const
{
    if (m_useConnectionString->isChecked())
        return unmasked(m_connectionString->text());
    const QString file = m_dataLinkFile->currentText();
    if (file.isEmpty())
        return QString();
    if (lastSeparator(file) >= 0)
        return kDataLinkPrefix + file;
    return kDataLinkPrefix + QDir::toNativeSeparators(QDir(Locations::dataLinkDir()).filePath(file));
}

// The edited text with the stored passwords back in place of the masks the user left untouched. Unchanged text
// gives the initial string exactly; a string whose masks all went away is taken as typed.
QString TConnEditForm::unmasked(const QString& edited) const
{
    // The flag matters when the initial text was a data link reference: the masked text is then
    // empty, and without the flag an empty edit would match it and return the reference.
    if (m_editShowsInitial && edited == m_maskedText)
        return m_initialText;
    const QStringList storedPasswords = ConnectionString::passwords(m_initialText);
    // Returns before any parsing, so text without masks stays exactly as typed.
    if (storedPasswords.isEmpty() || !edited.contains(kMaskedPassword))
        return edited;
    const ConnectionString::Pairs stored = ConnectionString::parse(m_initialText);
    ConnectionString::Pairs pairs = ConnectionString::parse(edited);
    bool restored = false;
    for (auto& [key, value] : pairs) {
        if (value != kMaskedPassword)
            continue;
        const QString original = ConnectionString::value(stored, {key});
        // Restores only values that really were passwords. With "User ID=ann;Password=k7" stored,
        // an edited "User ID=bob;Password=******" gets k7 back, while "User ID=******" looks up
        // "ann", which is no stored password, and stays as typed.
        if (storedPasswords.contains(original)) {
            value = original;
            restored = true;
        }
    }
    return restored ? ConnectionString::compose(pairs) : edited;
}

void TConnEditForm::sourceChanged()
{
    const bool dataLink = m_useDataLinkFile->isChecked();
    m_dataLinkFile->setEnabled(dataLink);
    m_browse->setEnabled(dataLink);
    m_connectionString->setEnabled(!dataLink);
    m_build->setEnabled(!dataLink);
    // Focus moves after the enabling above, because a disabled widget does not accept it.
    if (dataLink)
        m_dataLinkFile->setFocus();
    else
        m_connectionString->setFocus();
}

void TConnEditForm::fillDataLinkFiles()
{
    const QStringList names = QDir(Locations::dataLinkDir())
                                  .entryList({QStringLiteral("*.udl")}, QDir::Files | QDir::Hidden, QDir::Name);
    m_dataLinkFile->addItems(names);
    // A combo box selects its first item when filled; without this reset a new dialog would seem
    // to have a file chosen already.
    m_dataLinkFile->setCurrentIndex(-1);
    m_dataLinkFile->clearEditText();
}

void TConnEditForm::browseDataLinkFile()
{
    const QString dataLinkDir = Locations::dataLinkDir();
    QString start = m_dataLinkFile->currentText();
    // The chooser opens at the file result() would use: a bare name is looked up in the data link
    // folder, and an empty box starts at the folder itself.
    if (start.isEmpty())
        start = dataLinkDir;
    else if (lastSeparator(start) < 0)
        start = QDir(dataLinkDir).filePath(start);

    const QString caption = tr("Select Data Link File");
    const QString filter = tr("Microsoft Data Links (*.udl);;All Files (*)");
    const QString chosen = testFileChooser() ? testFileChooser()(this, caption, start, filter)
                                             : QFileDialog::getOpenFileName(this, caption, start, filter);
    if (!chosen.isEmpty())
        m_dataLinkFile->setEditText(QDir::toNativeSeparators(chosen));
}

void TConnEditForm::buildConnectionString()
{
    // A stored password still masked goes to the builder as the mask; if it comes back under the
    // same key, unmasked() resolves it on OK.
    const QString current = m_connectionString->text();
    std::optional<QString> built;
    if (testBuilder()) {
        built = testBuilder()(this, current);
    } else {
        ConnectionBuilderDialog builder(current, this);
        if (builder.exec() == QDialog::Accepted)
            built = builder.connectionString();
    }
    // The optional keeps a cancelled builder, which leaves the edit alone, apart from one that
    // returned an empty string.
    if (built)
        m_connectionString->setText(*built);
    m_connectionString->setFocus();
}

QUrl TConnEditForm::helpUrl()
{
    // Help context 27270 of the product: the connection section of the guide.
    QUrl url = QUrl::fromLocalFile(QDir(Locations::shippedDir()).filePath(QStringLiteral("docs/guide.html")));
    // Set separately because fromLocalFile() would take a "#" as part of the file name.
    url.setFragment(QStringLiteral("connection"));
    return url;
}

void TConnEditForm::showHelp()
{
    OpenAddress(helpUrl(), this);
}

void TConnEditForm::centreOnScreen()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size must be final before the centre is computed. On an available area of 1920x1040 at
    // the origin, a 400x200 dialog goes to (959-199, 519-99) = (760, 420).
    adjustSize();
    // move() also keeps QDialog from centring the window over its parent instead.
    move(screen->availableGeometry().center() - rect().center());
}

// Stays in force for all later dialogs until set again, so a test should reset it with an empty
// function.
void TConnEditForm::setFileChooserForTesting(FileChooser chooser)
{
    testFileChooser() = std::move(chooser);
}

void TConnEditForm::setBuilderForTesting(Builder builder)
{
    testBuilder() = std::move(builder);
}

} // namespace vantor
