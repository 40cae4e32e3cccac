// Requests and replies: parsing request objects and batches, and the reply and error objects.
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "rpc/http.h"
#include "util/debuglog.h"

#include <stdexcept>

using namespace json;

// Turns the text of one HTTP body into the text of its reply. ServeRPCBody parses the JSON, has
// JSONRequest::parse split a request into id, method and params, and runs it through tableRPC. A
// single request's failure is thrown to the caller, which can still read the id from its request
// object, while ServeBatchElement turns each element's failure into a reply of its own.
Object JSONRPCError(int nCode, const std::string& strMessage)
{
    Object error;
    error.push_back(Pair("code", nCode));
    error.push_back(Pair("message", strMessage));
    return error;
}

Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id)
{
    Object reply;
    // A non-null error wins over a result, and the unused one of the two is still sent, as null.
    reply.push_back(Pair("result", error.is_null() ? result : Value::null));
    reply.push_back(Pair("error", error));
    reply.push_back(Pair("id", id));
    return reply;
}

std::string JSONRPCReply(const Value& result, const Value& error, const Value& id)
{
    return write(JSONRPCReplyObj(result, error, id)) + "\n";
}

void JSONRequest::parse(const Value& valRequest)
{
    if (valRequest.type() != obj_type)
        throw JSONRPCError(ERR_INVALID_REQUEST, "Invalid Request object");
    const Object& request = valRequest.get_obj();

    // An absent id reads as null and is echoed as null in the reply.
    id = find_value(request, "id");

    const Value& valMethod = find_value(request, "method");
    if (valMethod.is_null())
        throw JSONRPCError(ERR_INVALID_REQUEST, "Missing method");
    if (valMethod.type() != str_type)
        throw JSONRPCError(ERR_INVALID_REQUEST, "Method must be a string");
    method = valMethod.get_str();
    // The mining calls come many times a second; the method name is all that is logged, and of a
    // long one only its start and length.
    if (method != "getwork" && method != "getwork2" && method != "getblocktemplate")
        OutputDebugStringF("ThreadRPCServer method=%s\n", LoggedText(method).c_str());

    // Params are set last, so a rejected request has not filled them. Leaving them out means an
    // empty array; named parameters in an object are refused.
    const Value& valParams = find_value(request, "params");
    if (valParams.type() == array_type)
        params = valParams.get_array();
    else if (valParams.is_null())
        params = Array();
    else
        throw JSONRPCError(ERR_INVALID_REQUEST, "Params must be an array");
}

namespace {

// Wipes the parameters (passphrases, keys) when the request is done, however it ends.
struct ParamsWiper {
    Array& params;
    ~ParamsWiper()
    {
        for (Value& value : params)
            value.Wipe();
    }
};

// One batch element's reply object; never throws a request's failure.
Object ServeBatchElement(const Value& valRequest)
{
    JSONRequest request;
    // Bound by reference before parse fills the array, so it wipes whatever parse stores. Declared
    // after the request, it is destroyed first, while the array still exists.
    ParamsWiper wipeParams{request.params};
    try {
        request.parse(valRequest);
        Value result = tableRPC.execute(request.method, request.params);
        return JSONRPCReplyObj(result, Value::null, request.id);
    } catch (const Object& objError) {
        return JSONRPCReplyObj(Value::null, objError, request.id);
    } catch (const std::exception& e) {
        // A standard exception has no JSON-RPC code, so its text is sent under ERR_PARSE.
        return JSONRPCReplyObj(Value::null, JSONRPCError(ERR_PARSE, e.what()), request.id);
    }
}

} // namespace

std::string ServeRPCBody(const std::string& strBody, JSONRequest& request)
{
    Value valRequest;
    if (!read_string(strBody, valRequest))
        throw JSONRPCError(ERR_PARSE, "Parse error");
    // The request's params are a copy of part of this tree, so the tree needs its own wipe besides
    // ParamsWiper.
    struct ValueWiper {
        Value& value;
        ~ValueWiper() { value.Wipe(); }
    } wipeRequest{valRequest};

    if (valRequest.type() == obj_type) {
        request.parse(valRequest);
        ParamsWiper wipeParams{request.params};
        Value result = tableRPC.execute(request.method, request.params);
        return JSONRPCReply(result, Value::null, request.id);
    }
    // Replies keep the order of the elements. For [5, request] the first reply is an
    // ERR_INVALID_REQUEST error with a null id, and the second element still runs.
    if (valRequest.type() == array_type) {
        Array replies;
        for (const Value& element : valRequest.get_array())
            replies.push_back(ServeBatchElement(element));
        return write(replies) + "\n";
    }
    throw JSONRPCError(ERR_PARSE, "Top-level object parse error");
}
