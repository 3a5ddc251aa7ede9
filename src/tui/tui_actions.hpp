#pragma once

#include "tui/handle_key.hpp"
#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

// The actions behind the keys, each writing its outcome into the status line. None of them
// fails: a failure becomes the status text. An action whose port is not plugged in does nothing.

// The reads of outside state; the status line stays as it is.
void refresh_service(TuiApp& app, TuiPorts& ports);
void reload_jobs_of(TuiApp& app, TuiPorts& ports);

void save_working_copy(TuiApp& app, TuiPorts& ports);

// The jobs tab acts on the batch in the selected row; nothing without one.
void open_job_detail(TuiApp& app, TuiPorts& ports);
void retry_selected_batch(TuiApp& app, TuiPorts& ports);
void undo_selected_batch(TuiApp& app, TuiPorts& ports);

enum class ServiceAction { install, start, stop, uninstall };
void run_service_action(TuiApp& app, TuiPorts& ports, ServiceAction action);

void install_menu(TuiApp& app, TuiPorts& ports);
void uninstall_menu(TuiApp& app, TuiPorts& ports);

void run_doctor(TuiApp& app, TuiPorts& ports);

}  // namespace pelmarin::tui
