/*
 * Builds a small dialog whose tabs hold the release notes, remarks about the data folder and logs,
 * and a numbered picture tour of the program. The constructor fills every tab and leaves one plain
 * closing button visible. ShowWhatsNewIfDue checks whether the notice is due, swaps that button
 * for the pair that asks about the next start, and shows the window. The answer arrives later
 * through the click slots, of which only bsSkinButton16Click stores anything. The buttons are
 * created in buildNotesPage, so that page has to be built before the constructor hides two of
 * them.
 */
#include "notices/WhatsNewWindow.h"

#include "notices/WhatsNew.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/Settings.h"
#include "shell/Version.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// The window may come before the main window (tests); registering the pictures twice is harmless.
static void initWhatsNewResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands before vantor is
    // opened.
    Q_INIT_RESOURCE(vantor);
}

namespace vantor {

namespace {

// What this version brings, one line each; the first line is "升级" + the version text.
QStringList releaseNoteLines()
{
    // Each element becomes one line of the notes box when buildNotesPage joins them with line
    // breaks. The numbers are part of the texts, so a note added after the seventh has to bring
    // its own "8、".
    return {
        WhatsNewWindow::tr("升级%1").arg(GetProgramVersion()),
        WhatsNewWindow::tr("1、“同步...”页的批量运行上线：批量同步把勾选的草稿文件夹和素材文件同步到目标目录，"
                           "反向同步把副本同步回草稿，删除同步后数据删除勾选记录的副本和记录；"),
        WhatsNewWindow::tr("2、“备份...”页的批量运行上线：备份（覆盖或不覆盖已有文件）、还原、删除备份，"
                           "以及移动草稿到备份位置以腾出剪映所在磁盘的空间（素材文件不动）；"),
        WhatsNewWindow::tr("3、运行期间窗口照常响应，进度条、已用和剩余时间随之更新，随时可以中断；"
                           "无法处理的每个文件都在日志中写明路径和原因；"),
        WhatsNewWindow::tr("4、新增命令行程序 vantor-cli：sync、backup、restore 等命令执行与窗口相同的运行，"
                           "可用 cron、systemd 或计划任务定时同步和备份，结果以 JSON 输出；"),
        WhatsNewWindow::tr("5、运行宁可拒绝也不冒险损坏草稿：同一目标目录中有同名的草稿文件夹、副本就是草稿本身或与草稿重叠时，"
                           "这些记录不做处理；移动草稿时先逐个核对每个文件，全部一致后才删除原草稿；"
                           "草稿已不存在时，它的副本是仅有的一份，不会被删除；"),
        WhatsNewWindow::tr("6、文件先复制到临时文件再替换，失败或中断时不留下残缺文件，原有的副本保持不变；"),
        WhatsNewWindow::tr("7、使用帮助新增“同步”、“备份”和“定时运行”三节，点窗口顶部的“使用帮助”按钮即可查看；"),
    };
}

// Asks for the picture at the very size the label is fixed to, so the label has nothing to scale
// or crop. The accessible name stands in for the picture in screen readers.
QLabel* pictureLabel(const char* name, const QSize& size, const QString& accessibleName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(MainWindow::svgPixmap(name, size));
    label->setFixedSize(size);
    label->setAccessibleName(accessibleName);
    return label;
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
// of them. With this off, the notice is not answered by a stray Enter.
QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QLatin1String(name));
    result->setAutoDefault(false);
    return result;
}

} // namespace

WhatsNewWindow::WhatsNewWindow(QWidget* parent)
    : QDialog(parent)
{
    // Has to come before the pages are built, because their labels load the pictures at once.
    initWhatsNewResources();
    setObjectName(QStringLiteral("frm_flash"));
    setWindowTitle(tr("升级提示"));
    // A caption without buttons, above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    // The main window stays usable while the notice is open.
    setModal(false);
    // The main window may sit hidden in the tray: closing this one must not end the process.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    pageControl = new QTabWidget(this);
    pageControl->setObjectName(QStringLiteral("pageControl"));
    pageControl->addTab(buildNotesPage(), tr("升级明细"));
    pageControl->addTab(buildRemarksPage(), tr("备注"));
    // The table keeps plain character pointers: QT_TR_NOOP only marks a caption for the
    // translation tools, and tr() in the loop below looks it up. A caption without the mark would
    // not be collected for translation.
    const struct
    {
        const char* picture;
        const char* caption;
    } tour[] = {
        {"tour-start.svg", QT_TR_NOOP("“开始”页：程序启动后首先显示。点击“开始”进入“剪映草稿管理”。")},
        {"tour-drafts.svg",
         QT_TR_NOOP("“剪映草稿管理”页：第一次进入时程序读取剪映的草稿索引，"
                    "草稿按年、月分组，点击“按照草稿修改时间排序”或“按照草稿创建时间排序”重新读取并排序；"
                    "选中草稿显示封面、名称和地址。")},
        {"tour-batch.svg", QT_TR_NOOP("批量建立项目：勾选草稿，点击“创建批量备份项目”或“创建批量同步项目”"
                                      "并选择目标目录。每个草稿和它用到的每个素材文件各成一条记录。")},
        {"tour-sync.svg", QT_TR_NOOP("“同步...”页：列出全部同步项目，草稿记录带颜色，其素材记录紧随其后。"
                                     "勾选的记录就是要同步的记录，勾选立即保存。")},
        {"tour-backup.svg", QT_TR_NOOP("“备份...”页：列出全部备份项目。点击勾选列的表头可全选，第一行已勾选时全部取消；"
                                       "点击其他列的表头排序。")},
        {"tour-connection.svg", QT_TR_NOOP("数据库配置：DBSetting.dat 和 DBSetting2.dat 各保存一条连接字符串，"
                                           "默认是数据目录中的 SQLite 数据库。文件中没有连接字符串时，"
                                           "启动时出现“数据库配置”对话框，可改用 PostgreSQL 或数据链接文件。")},
        {"tour-log.svg", QT_TR_NOOP("日志栏：在草稿和项目页面的下方，最新的一行在最上面；每一行同时写入数据目录中"
                                    "当天的 YYYYMMDD.log 文件。")},
        {"tour-tray.svg", QT_TR_NOOP("托盘图标：窗口最小化后收进系统托盘，双击图标或选择“显示剪映辅助工具”恢复窗口，"
                                     "选择“退出程序”结束程序。")},
    };
    // Counts up before use, so the eight pictures get the tab titles "1" to "8", at tab indexes 2
    // to 9 behind the notes and the remarks.
    int number = 0;
    for (const auto& page : tour)
        pageControl->addTab(buildTourPage(page.picture, tr(page.caption)), QString::number(++number));
    pageControl->setCurrentIndex(0);
    layout->addWidget(pageControl);

    // Until the start-up notice asks for the two "下回…" buttons, the window offers "我知道了" alone.
    bsSkinButton17->hide();
    bsSkinButton16->hide();

    setFixedSize(694, 431);
    // Relies on the fixed size set just above, since rect() supplies the half width and height. On
    // a free area of 1920 x 1080 at the origin the centres are (959, 539) and (346, 215), which
    // puts the window at (613, 324). Without a screen the position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The page is created without a parent; addTab in the constructor hands it to the tab widget,
// which then owns it and everything on it. The same holds for the other two page builders.
QWidget* WhatsNewWindow::buildNotesPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageNotes"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(pictureLabel("whatsnew-banner.svg", QSize(662, 36), tr("Vantor 升级提示"), page));

    auto* middle = new QHBoxLayout;
    middle->addWidget(pictureLabel("whatsnew-product.svg", QSize(130, 200), QStringLiteral("Vantor"), page),
                      0, Qt::AlignTop);
    releaseNotes = new QTextEdit(page);
    releaseNotes->setObjectName(QStringLiteral("releaseNotes"));
    releaseNotes->setReadOnly(true);
    releaseNotes->setAccessibleName(tr("升级明细"));
    releaseNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    releaseNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Set as plain text, so characters such as < or & in a note appear as written.
    releaseNotes->setPlainText(releaseNoteLines().join(QLatin1Char('\n')));
    middle->addWidget(releaseNotes, 1);
    layout->addLayout(middle, 1);

    // "我知道了" takes the place of the "下回不看了…" button: one of the two is shown.
    auto* buttons = new QHBoxLayout;
    bsSkinButton17 = button("bsSkinButton17", tr("我知道了，下回还要看"), page);
    bsSkinButton16 = button("bsSkinButton16", tr("下回不看了，有新消息再提醒我"), page);
    bsSkinButton1 = button("bsSkinButton1", tr("我知道了"), page);
    // A hidden button takes no room in the layout, so bsSkinButton16 and bsSkinButton1 can share
    // the right end, while the stretch keeps bsSkinButton17 at the left.
    buttons->addWidget(bsSkinButton17);
    buttons->addStretch();
    buttons->addWidget(bsSkinButton16);
    buttons->addWidget(bsSkinButton1);
    layout->addLayout(buttons);
    connect(bsSkinButton17, &QPushButton::clicked, this, &WhatsNewWindow::bsSkinButton17Click);
    connect(bsSkinButton16, &QPushButton::clicked, this, &WhatsNewWindow::bsSkinButton16Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &WhatsNewWindow::bsSkinButton1Click);
    return page;
}

// The text is put together once, so it shows the folders as they were when the window was
// constructed.
QWidget* WhatsNewWindow::buildRemarksPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageRemarks"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    remarks = new QTextBrowser(page);
    remarks->setObjectName(QStringLiteral("remarks"));
    remarks->setOpenExternalLinks(true);
    QUrl guide = QUrl::fromLocalFile(QDir(Locations::shippedDir()).filePath(QStringLiteral("docs/guide.html")));
    const QString dataDir = QDir::toNativeSeparators(Locations::dataDir());
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // percent escape such as %20 in the guide's URL is not taken for a marker. The full encoding
    // also keeps spaces and quotes from ending the href early, and the escaping lets a folder
    // named A&B show correctly.
    remarks->setHtml(
        tr("<h3>使用帮助</h3>"
           "<p>使用帮助是随程序安装的 <a href=\"%1\">docs/guide.html</a>，用浏览器打开即可；"
           "窗口顶部的“使用帮助”按钮和“数据库配置”对话框中的 Help 按钮都会打开它。</p>"
           "<h3>数据和日志</h3>"
           "<p>Vantor 的文件都在数据目录中：<br><code>%2</code></p>"
           "<ul><li><code>ps.ini</code>：设置，其中 <code>[oemreg]</code> 节记录本提示的状态；</li>"
           "<li><code>DBSetting.dat</code>、<code>DBSetting2.dat</code>：两条数据库连接，默认指向同目录的 "
           "<code>vantor.db</code>、<code>vantor2.db</code>；</li>"
           "<li><code>YYYYMMDD.log</code>：每天的日志，与日志栏的内容相同；</li>"
           "<li><code>vantor.log</code>：程序内部错误的记录；</li>"
           "<li><code>PerSonInCome.log</code>：数据库连接失败的记录（Windows 上在系统的 Windows 文件夹中）。</li></ul>"
           "<h3>关于这个提示</h3>"
           "<p>“我知道了，下回还要看”：下次启动时再显示。“下回不看了，有新消息再提醒我”：不再显示，"
           "直到安装了新版本。</p>")
            .arg(guide.toString(QUrl::FullyEncoded), dataDir.toHtmlEscaped()));
    layout->addWidget(remarks);
    return page;
}

// The caption serves twice, as the visible text and as the picture's accessible name. It wraps,
// and takes the height left under the picture.
QWidget* WhatsNewWindow::buildTourPage(const char* picture, const QString& caption)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(pictureLabel(picture, QSize(640, 300), caption, page), 0, Qt::AlignHCenter);
    auto* text = new QLabel(caption, page);
    text->setWordWrap(true);
    layout->addWidget(text, 1, Qt::AlignTop);
    return page;
}

// Returns true when the window was put up, without waiting for an answer, because show() does not
// block. When nothing is due, the buttons and the window stay as they were. The swapped buttons
// are not swapped back, so a later plain show() offers the same pair.
bool WhatsNewWindow::ShowWhatsNewIfDue()
{
    if (!whatsNewDue(GetProgramVersion()))
        return false;
    pageControl->setCurrentIndex(0);
    bsSkinButton17->setVisible(true);
    bsSkinButton16->setVisible(true);
    bsSkinButton1->setVisible(false);
    show();
    raise();
    return true;
}

// Stores nothing, so the notice setting keeps its value for the check at the next start.
void WhatsNewWindow::bsSkinButton17Click()
{
    close();
}

void WhatsNewWindow::bsSkinButton16Click()
{
    // Stored before closing. close() merely hides the dialog, since delete-on-close is not set
    // here, so the object can be shown again.
    Settings::setNoticeAtStart(QStringLiteral("0"));
    close();
}

// Reachable when the window is shown without ShowWhatsNewIfDue, which hides this button; the
// notice setting is left alone.
void WhatsNewWindow::bsSkinButton1Click()
{
    close();
}

} // namespace vantor
