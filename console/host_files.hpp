#pragma once
// CONTRACT HEADER (to be completed by its author).

namespace crform {

class HostFiles {
 public:
  virtual ~HostFiles() = default;
};

}  // namespace crform
