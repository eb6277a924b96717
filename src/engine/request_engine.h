// RequestEngine: the object behind one server. It is made by an Initialize document, owns the
// opened data file and the optional customizing file, and answers every later request of its
// server with two documents: the result and the result information.
//
// Construction runs Initialize and fills the response document in every case; on failure it
// raises InitializeError, which carries that response, and no engine exists. An engine serves one
// request at a time (callers serialise calls on one engine); different engines may serve requests
// on different threads at once. Nothing a request does changes the engine.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/file_gate.h"
#include "store/database.h"
#include "store/table.h"
#include "support/call_bounds.h"
#include "support/ov_exception.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Initialize failed; `response()` is the response root that was written. `refused()` says that
// the file gate refused a file the document named.
class InitializeError : public ovException {
 public:
  InitializeError(const ovException& cause, ovXML_Element response, bool refused = false)
      : ovException(cause.message(), cause.detail()),
        response_(std::move(response)),
        refused_(refused) {}
  const ovXML_Element& response() const { return response_; }
  bool refused() const { return refused_; }

 private:
  ovXML_Element response_;
  bool refused_;
};

class RequestEngine {
 public:
  // Runs the Initialize document `initializeText` for the server `serverGuid` (its braced text
  // form). `response` receives the InitializeData or Exception document either way. Every file
  // is opened through `gate` when one is given (see engine/file_gate.h).
  RequestEngine(std::string_view initializeText, std::string_view serverGuid, ovString& response,
                const FileGate& gate = {});
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Serves one UTF-8 request text. Either output may be null (not wanted). A failed request is
  // answered with an "Exception" in the result information and still returns true; only errors of
  // another kind than ovException leave this function, as exceptions.
  //
  // The call runs within `bounds` (the thread's current bounds when null, see
  // support/call_bounds.h): a request beyond a limit, or still running at the deadline, is
  // answered with an Exception that names the limit or the time, and `bounds->exceeded()` then
  // says which ended it.
  bool RequestXML(std::string_view request, ovString* resultInformation, ovString* result,
                  const ovCallBounds* bounds = nullptr);

  // Serves one image request text: true when an image was delivered into `bytes`. The result
  // information (ImageData, or an Exception) is written in both cases when wanted; on failure
  // `bytes` is left empty. Only errors of another kind than ovException leave as exceptions.
  // Bounds as for RequestXML.
  bool RequestBINARY(std::string_view request, ovString* resultInformation,
                     std::vector<unsigned char>* bytes, const ovCallBounds* bounds = nullptr);

  const ovDatabase& store() const { return store_; }
  // The customizing store, or null.
  const ovDatabase* customizing() const { return customizing_ ? &*customizing_ : nullptr; }
  // The data file's build identifier, escaped for use as an attribute value.
  const ovString& buildId() const { return buildId_; }

 private:
  void initialize(const ovXML_Element& request, const ovXML_Element& response,
                  const FileGate& gate);
  // Dispatches the request under `root`; returns the output element (empty when nothing matched)
  // and leaves the chosen family element in `family`.
  ovXML_Element dispatch(const ovXML_Element& root, const ovXML_Element& information,
                         ovXML_Element& family);

  ovDatabase store_;
  std::optional<ovDatabase> customizing_;
  ovString buildId_;
  ovString resultAttributes_;  // the attribute text of every Result element
  std::optional<ovTable> privileges_;
};

// The error of a call that a bound ended, with the catalogue's text (messages 1125, 1126).
ovException boundError(const ovBoundExceeded& exceeded);

// The "Exception" element of a failed request: "InternalError" with the error's message as
// attribute and its detail as text. `requestName` is added when not null.
ovXML_Element exceptionElement(const ovException& error, const ovString* requestName);

}  // namespace Quorvel_v4
