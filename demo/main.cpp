// kvx_demo: stabilises and denoises a clip with libkavex_quarnel (see --help).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app.h"
#include "options.h"
#include "yuv.h"

namespace {

void fail(const std::string& what) {
  std::string line = what;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "kvx_demo: error: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a dead encoder shows as a failed write, not a signal
  cv::redirectError([](int, const char*, const char*, const char*, int, void*) { return 0; });
  demo::Options o;
  try {
    o = demo::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    fail(e.what());
    return 2;
  }
  if (o.help) {
    std::fputs(demo::helpText().c_str(), stdout);
    return 0;
  }
  try {
    demo::run(o);
  } catch (const cv::Exception& e) {
    fail("OpenCV: " + e.msg);
    return 1;
  } catch (const std::exception& e) {
    fail(e.what());
    return 1;
  } catch (...) {
    fail("unexpected failure");
    return 1;
  }
  return 0;
}
