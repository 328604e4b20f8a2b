#pragma once
// The bodies of the thirteen pages (makePageContent, DetailColumn.h): their own cards
// from the held description, around the live cards that bring their own data and sampling.
#include "core/PageCatalogue.h"

class QWidget;
class PlatformTexts;
struct SystemInfo;
struct ViewEnvironment;

QWidget* makeSummaryPage(const SystemInfo& info, const ViewEnvironment& env);

// The environment's platform texts, or neutral ones where a test builds views without them.
const PlatformTexts& platformTexts(const ViewEnvironment& env);
