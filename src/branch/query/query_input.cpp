/*
 * Reads each `branch query` JSON document from its source and requires it to be an object, with
 * the error codes and messages of its kind. The four public readers differ only in which
 * SourceArgs they pass and which Texts table applies. All of them go through object(), which calls
 * input::parse_required_object and then adds a "reason" detail naming the three options when no
 * document was given.
 */
#include "branch/query/query_input.hpp"

#include <string>

namespace velmora::query_input {

namespace {

// The reason for a missing QueryDocument or MutationDocument, both of which read the "document"
// sources.
constexpr const char* kDocumentOptions = "provide --document-json, --document-file, or --document-stdin";
// Shared by describe and constraints, whose sources use the "request" stem.
constexpr const char* kRequestOptions = "provide --request-json, --request-file, or --request-stdin";

// The codes and messages of one kind of document.
struct Texts {
  const char* missing_code;
  const char* missing_message;
  const char* invalid_code;
  const char* invalid_message;
  const char* options;  // the "reason" of a missing document
};

// Initialised in field order: missing code, missing message, invalid code, invalid message, then
// the options text.
constexpr Texts kQueryDocument{"query_document_required", "Semantic query document is required",
                               "query_document_invalid",
                               "Semantic query document must be a JSON object", kDocumentOptions};
constexpr Texts kMutationDocument{"semantic_mutation_document_required",
                                  "Semantic mutation document is required",
                                  "semantic_mutation_document_invalid",
                                  "Semantic mutation document must be a JSON object",
                                  kDocumentOptions};
constexpr Texts kDescriptionRequest{
    "semantic_interaction_request_required", "Semantic interaction description request is required",
    "semantic_interaction_request_invalid",
    "Semantic interaction description request must be a JSON object", kRequestOptions};
constexpr Texts kConstraintsRequest{"constraints_request_required", "Provide a Core constraint request",
                                    "constraints_request_invalid",
                                    "Constraint request must be an object", kRequestOptions};

Result<json::Value> object(const branch_query_args::SourceArgs& args,
                           const input::StdinText& stdin_text, const Texts& texts) {
  auto value = input::parse_required_object(args.source(), stdin_text, texts.missing_code,
                                            texts.missing_message, texts.invalid_code,
                                            texts.invalid_message);
  // Only the missing-document error gains a "reason"; errors with any other code are returned
  // untouched. Example: `describe` with none of its request options fails with
  // "semantic_interaction_request_required" and reason "provide --request-json, --request-file, or
  // --request-stdin".
  if (!value && value.error().code == texts.missing_code)
    value.error().with_detail("reason", texts.options);
  return value;
}

}  // namespace

Result<json::Value> document(const branch_query_args::QueryDocumentArgs& args,
                             const input::StdinText& stdin_text) {
  return object(args.document, stdin_text, kQueryDocument);
}

Result<json::Value> mutation_document(const branch_query_args::QueryMutationArgs& args,
                                      const input::StdinText& stdin_text) {
  return object(args.document, stdin_text, kMutationDocument);
}

Result<json::Value> description_request(const branch_query_args::QueryDescriptionArgs& args,
                                        const input::StdinText& stdin_text) {
  return object(args.request, stdin_text, kDescriptionRequest);
}

Result<json::Value> constraints_request(const branch_query_args::QueryConstraintsArgs& args,
                                        const input::StdinText& stdin_text) {
  return object(args.request, stdin_text, kConstraintsRequest);
}

}  // namespace velmora::query_input
