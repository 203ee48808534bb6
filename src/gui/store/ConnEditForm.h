#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QUrl;

namespace vantor {

// The connection dialog: the connection comes either from a data link (.udl) file or from a connection string
// typed here (or composed by the builder). Edit() runs it; EditConnectionString() is the usual way in.
class TConnEditForm : public QDialog
{
    Q_OBJECT

public:
    // (parent, caption, start path, filter) -> the chosen file, empty when the chooser was cancelled.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    // (parent, current edit text) -> the composed string, nothing when the builder was cancelled.
    using Builder = std::function<std::optional<QString>(QWidget*, const QString&)>;

    explicit TConnEditForm(QWidget* parent = nullptr);

    // Shows `connectionString`, runs the dialog modally and returns the confirmed string; `connectionString`
    // itself when the dialog was cancelled.
    QString Edit(const QString& connectionString);

    // The user guide's section on connections, among the shipped files (docs/guide.html#connection). The Help button
    // opens it through OpenAddress: a box with the address when nothing can open it.
    static QUrl helpUrl();

    // Test seams; an empty function restores the real chooser or builder.
    static void setFileChooserForTesting(FileChooser chooser);
    static void setBuilderForTesting(Builder builder);

private:
    void load(const QString& connectionString);
    QString result() const;
    QString unmasked(const QString& edited) const;
    void sourceChanged();
    void fillDataLinkFiles();
    void browseDataLinkFile();
    void buildConnectionString();
    void showHelp();
    void centreOnScreen();

    QRadioButton* m_useDataLinkFile = nullptr;
    QRadioButton* m_useConnectionString = nullptr;
    QComboBox* m_dataLinkFile = nullptr;
    QLineEdit* m_connectionString = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_build = nullptr;

    QString m_initialText;
    QString m_maskedText;           // m_initialText as the edit showed it
    bool m_editShowsInitial = false; // false when the initial text was a data link reference
};

} // namespace vantor
