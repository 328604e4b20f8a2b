#pragma once
// The bodies of the thirteen pages: their own cards from the held description, around the
// live cards that bring their own data and sampling. The detail column puts each in its page.
#include "core/PageCatalogue.h"

#include <QList>
#include <QWidget>

#include <functional>

class PlatformTexts;
class QVBoxLayout;
struct SystemInfo;
struct ViewEnvironment;

// A page body: its cards in order. Live cards are made once and keep their state (sort order,
// range, expanded rows, demand); the cards drawn from the hardware description are made again,
// in their places, when it is gathered again.
class PageBody : public QWidget {
    Q_OBJECT
public:
    using DescriptionCards = std::function<QList<QWidget*>(const SystemInfo&)>;

    explicit PageBody(int spacing, QWidget* parent = nullptr);
    void addLive(QWidget* card);
    void addFromDescription(DescriptionCards make, const SystemInfo& info);
    void setInfo(const SystemInfo& info);
    // Every card, in order.
    QList<QWidget*> cards() const;

private:
    struct Part {
        QWidget* live = nullptr;
        DescriptionCards make;
        QList<QWidget*> made;
    };
    QList<Part> parts_;
    QVBoxLayout* layout_;
};

// The body of a page.
QWidget* makePageContent(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);
QWidget* makeSummaryPage(const SystemInfo& info, const ViewEnvironment& env);

// The environment's platform texts, or neutral ones where a test builds views without them.
const PlatformTexts& platformTexts(const ViewEnvironment& env);
