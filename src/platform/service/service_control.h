#pragma once

#include "platform/service/service_switches.h"
#include "platform/service/systemd_unit.h"

#include <ostream>
#include <vector>

// Carries out the control switches in their order through systemd: install and reinstall write and
// enable the service's unit, uninstall stops, disables and removes it, start, stop and restart ask
// systemctl; pause and continue are answered that a systemd service has no pause. What was done goes to
// out, what failed to err, and the first failure ends the run. The exit code: 0 when all succeeded.
int CarryOutServiceControls(const std::vector<TServiceControl>& controls, const TServiceDefinition& service,
                            std::ostream& out, std::ostream& err);
