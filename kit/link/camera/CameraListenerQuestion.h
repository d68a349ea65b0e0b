// The question that tells a camera listener of ours from any other program
// listening on the socket's path: the asker sends a Response carrying a
// fresh id with `success` false, and the listener answers with the same id
// and `success` true, so a program that echoes what it reads gives no
// answer. Plug-in clients never ask; a listener answers whoever asks.
// Stateless.
#pragma once

#include "kit/messages/Response.h"

namespace sorven {

struct CameraListenerQuestion {
    static Response make() { return Response(makeUuidBytes(), false); }
    static bool isQuestion(const Response& message) { return !message.success; }
    static Response answer(const Response& question) { return Response(question.id, true); }
    static bool isAnswerTo(const Response& answer, const Response& question) {
        return answer.success && answer.id == question.id;
    }
};

}  // namespace sorven
