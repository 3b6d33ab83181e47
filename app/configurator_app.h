/*
 * The wxWidgets application object, whose OnInit() opens the main window.
 */
#pragma once

#include <wx/app.h>

namespace zelvo {

class ConfiguratorApp : public wxApp {
public:
    bool OnInit() override;
};

} // namespace zelvo
