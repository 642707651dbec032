#pragma once
// The results of a command that works every line of -p at once (get,
// scan): each line's result is kept until every line is done, then all are
// given in the order of -p and the run ends.
#include <QJsonObject>
#include <string>
#include <vector>

#include "ctl/CtlSession.h"

namespace kv27 {

class ResultsInOrder {
 public:
  // For the session's lines, as they are when it is made.
  explicit ResultsInOrder(CtlSession& session);

  // The result of line `index` in both forms (Reporter::Report); `failed`
  // when the module did not answer as asked there. The last line's writes
  // them all and ends the run (CtlSession::StatusOf).
  void Done(size_t index, std::string text, QJsonObject json, bool failed);

 private:
  struct Kept {
    std::string text;
    QJsonObject json;
  };
  CtlSession& s_;
  std::vector<Kept> kept_;
  size_t pending_;
  bool failed_ = false;
};

}  // namespace kv27
