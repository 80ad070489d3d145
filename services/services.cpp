// The machine-services library: each service folder adds its own sources to it.
namespace vantel_services_anchor {}
