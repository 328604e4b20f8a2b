#pragma once
// The main window's root view: sidebar of pages, detail column, navigation and reactions.
#include "app/ui/ViewEnvironment.h"

#include <QWidget>

class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(const ViewEnvironment& env, QWidget* parent = nullptr);

private:
    ViewEnvironment env_;
};
