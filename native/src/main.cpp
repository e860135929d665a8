// Palvex's entry: the desktop shell, the program's core and its built-in configuration.
#include "config/context.hpp"
#include "config/embedded.hpp"
#include "lib/run.hpp"
#include "shell/gtk/gtk_builder.hpp"

int main(int argc, char** argv) {
    palvex::shell::gtk::GtkBuilder builder(argc, argv);
    return palvex::core::run(builder, palvex::config::embedded_assets(),
                             [](palvex::shell::AssetTable assets) {
                                 return palvex::config::build_context(std::move(assets));
                             });
}
