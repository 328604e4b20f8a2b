/*
 * Builds the detail column as a fresh widget tree for one selection. makeDetailView chooses
 * between the placeholder, the settings view and a page; a page stacks its header over its
 * content, then centredColumn limits its width and scrollingColumn makes it scroll. No state is
 * kept between calls and no signals are connected, so a new selection or reading needs a new tree.
 * The builders return widgets without a parent, which the caller must place in a layout or delete.
 */
#include "hardware/ui/DetailColumn.h"

#include "app/ui/Components.h"
#include "app/ui/Fonts.h"
#include "app/ui/Palette.h"
#include "app/ui/SpecCategoryAccent.h"
#include "app/ui/Symbols.h"
#include "hardware/SystemInfo.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The 54 px page icon: the symbol in white on an accent gradient, with an accent shadow.
class PageIconTile : public QWidget {
public:
    PageIconTile(const QString& icon, const QColor& accent) : icon_(icon), accent_(accent) {
        setFixedSize(54, 54);
        // setGraphicsEffect hands the effect to the tile, which deletes it along with itself.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(Palette::withOpacity(accent, 0.35));
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        // The gradient runs from the top left corner to the bottom right, from the accent at 85 %
        // opacity to the full accent.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Palette::withOpacity(accent_, 0.85));
        g.setColorAt(1, accent_);
        p.fillPath(shape, g);
        const int px = 30;
        const QPixmap pm = Symbols::pixmap(icon_, Qt::white, px, devicePixelRatioF());
        // Centres the symbol by its logical size: (54 - 30) / 2 leaves 12 px on each side. The
        // pixmap is requested with the device pixel ratio so that it stays sharp on dense screens.
        p.drawPixmap(QPointF((width() - px) / 2.0, (height() - px) / 2.0), pm);
    }

private:
    QString icon_;
    QColor accent_;
};

QWidget* transparentWidget() {
    auto* w = new QWidget;
    return w;
}

// Takes ownership of `content` through setWidget and returns the scroll area around it.
QScrollArea* scrollingColumn(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width. With the horizontal bar switched off, content
    // kept at a fixed width could be cut off with no way to reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// At most 720 px wide, leading-aligned in that width, the block centred in the column.
QWidget* centredColumn(QWidget* block) {
    auto* outer = transparentWidget();
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    block->setMaximumWidth(720);
    row->addStretch(1);
    // The large stretch gives the block nearly all the width until it reaches 720 px; the rest is
    // then split evenly between the sides. A column 1000 px wide gives 140, 720 and 140.
    row->addWidget(block, 100);
    row->addStretch(1);
    return outer;
}

}  // namespace

// Equal stretches above and below hold the symbol, title and text in the vertical middle.
QWidget* makePlaceholderView() {
    auto* view = transparentWidget();
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("sidebar.left"), Palette::textTertiary(), 44));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    // Adds to the layout's own spacing of 8, so the symbol stands 14 px above the title.
    layout->addSpacing(6);
    QLabel* title = makeLabel(QStringLiteral("Select a Category"), Fonts::system(19, QFont::Bold),
                              Palette::textPrimary());
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* text = makeLabel(QStringLiteral("Choose a section from the sidebar to view system details."),
                             Fonts::system(13), Palette::textSecondary());
    // The text is centred inside the label, and the label is added without an alignment so that it
    // gets the full width to wrap in.
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

QWidget* makeSettingsView(const ViewEnvironment&) {
    auto* page = transparentWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addWidget(makeLabel(QStringLiteral("Settings"), Fonts::system(23, QFont::Bold), Palette::textPrimary()));
    // Takes up the spare height, so the title stays at the top of a tall window.
    layout->addStretch(1);
    return scrollingColumn(centredColumn(page));
}

QWidget* makePageHeader(SpecCategory category, const SystemInfo&, const ViewEnvironment&) {
    auto* header = transparentWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(16);
    row->addWidget(new PageIconTile(icon(category), accent(category)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = Fonts::system(23, QFont::Bold);
    // Absolute spacing is in pixels: letters move 0.46 px closer, which is 2 % of the size 23
    // passed above.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.46);
    texts->addWidget(makeLabel(rawValue(category), titleFont, Palette::textPrimary()));
    // The stretch factor gives the text column the remaining width, keeping the icon at the
    // leading edge.
    row->addLayout(texts, 1);
    return header;
}

QWidget* makePageContent(SpecCategory, const SystemInfo&, const ViewEnvironment&) {
    auto* body = transparentWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return body;
}

QWidget* makePage(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env) {
    auto* page = transparentWidget();
    // The caller receives the scroll area and not this widget; the object name allows the page to
    // be found inside it with findChild.
    page->setObjectName(rawValue(category));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    stack->addWidget(makePageHeader(category, info, env));
    stack->addWidget(makePageContent(category, info, env));
    stack->addStretch(1);
    return scrollingColumn(centredColumn(page));
}

QWidget* makeDetailView(const std::optional<SidebarSelection>& selection, const SystemInfo& info,
                        const ViewEnvironment& env) {
    // The order of the tests matters: the selection is dereferenced only once it is known to
    // exist, and its category only once settings are ruled out.
    if (!selection) return makePlaceholderView();
    if (selection->isSettings()) return makeSettingsView(env);
    return makePage(*selection->category(), info, env);
}
