#pragma once
// INTERIM: host files for whole-console tests; the file channels' author
// replaces this with a real seam fixture (class name kept).

#include "console/host_files.hpp"

namespace crform::testing {

class TestHostFiles : public HostFiles {};

}  // namespace crform::testing
