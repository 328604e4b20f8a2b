#include "app/ui/ContentView.h"

ContentView::ContentView(const ViewEnvironment& env, QWidget* parent) : QWidget(parent), env_(env) {}
