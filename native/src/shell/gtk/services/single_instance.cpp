#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class Primary final : public SingleInstance {
public:
    void listen(std::function<void(std::vector<std::string>, std::string)>) override {}
};
} // namespace
Result<std::unique_ptr<SingleInstance>> claim_single_instance(const std::string&,
                                                               const std::vector<std::string>&,
                                                               const std::string&) {
    return std::unique_ptr<SingleInstance>(std::make_unique<Primary>());
}
} // namespace palvex::shell::gtk
