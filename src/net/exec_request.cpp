/*
 * Turns an ExecRequest into the shared Exec body and sends it through core_transport::execute on
 * the "exec" route.
 */
#include "net/exec_request.hpp"

#include "net/core_transport.hpp"

namespace velmora::exec_request {

json::Value ExecRequest::body() const { return core_transport::exec_body(operation_key, input); }

Result<output::CommandOutput> execute_request(runtime::Runtime& rt, const ExecRequest& request) {
  return core_transport::execute(rt, "exec", request.lane, request.body());
}

}  // namespace velmora::exec_request
