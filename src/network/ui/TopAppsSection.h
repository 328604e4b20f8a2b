#pragma once
// The history card's Top Apps: a header and one row per application with its bytes and share
// bar; a click on a row shows or hides its remote addresses.
#include "network/UsageDatabase.h"

#include <QColor>
#include <QSet>
#include <QWidget>

class QLabel;

class AppUsageRow : public QWidget {
    Q_OBJECT
public:
    AppUsageRow(const AppUsageTotal& app, double share, bool expanded, const QColor& accent,
                QWidget* parent = nullptr);
    const QString& appId() const { return id_; }
    bool isExpanded() const { return expanded_; }

Q_SIGNALS:
    void clicked(const QString& id);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString id_;
    bool expanded_;
};

class TopAppsSection : public QWidget {
    Q_OBJECT
public:
    TopAppsSection(const QList<AppUsageTotal>& apps, const QSet<QString>& expanded,
                   const QColor& accent, QWidget* parent = nullptr);
    QList<AppUsageRow*> rows() const { return rows_; }

Q_SIGNALS:
    void rowClicked(const QString& id);

private:
    QList<AppUsageRow*> rows_;
};
