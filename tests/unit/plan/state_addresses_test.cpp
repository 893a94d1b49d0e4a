#include "plan/state_addresses.hpp"

#include <gtest/gtest.h>

namespace {

// A writer folder at /r/network, a reader at /r/apps/web.
struct MatchRow {
    // Used as the test's name, so it must be unique within the table and made of letters, digits
    // and underscores.
    const char* name;
    // Empty for a folder without a terraform block, whose state then lies at the default local
    // address.
    const char* writer;  // the writer's terraform block
    const char* reader;  // the reader's remote-state block
    bool matches;
};

// Relative paths start at the reader's folder: from /r/apps/web, ../../network leads to /r/network
// and matches, while ../network leads to /r/apps/network and does not. Settings that do not name
// the state must not matter, such as the s3 region, here a local value that could not be resolved,
// or the azurerm resource group that just the writer gives. Defaults count as given: the pg reader
// spells out the schema its writer omits. A cloud block matches a reader of the remote backend.
// With different backends the equal value x is no match.
const MatchRow kMatchRows[] = {
    {"local_default", "", R"(data "terraform_remote_state" "n" {
  backend = "local"
  config = { path = "../../network/terraform.tfstate" }
})",
     true},
    {"local_path", R"(terraform {
  backend "local" { path = "state/net.tfstate" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "local"
  config = {
    path = "/r/network/state/net.tfstate"
  }
})",
     true},
    {"local_other_file", "", R"(data "terraform_remote_state" "n" {
  backend = "local"
  config = { path = "../network/terraform.tfstate" }
})",
     false},
    {"s3", R"(terraform {
  backend "s3" {
    bucket = "acme-state"
    key    = "network/terraform.tfstate"
    region = "eu-west-1"
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = {
    bucket = "acme-state", key = "network/terraform.tfstate"
    region = local.region  # not needed to name the state
  }
})",
     true},
    {"s3_other_key", R"(terraform {
  backend "s3" {
    bucket = "acme-state"
    key    = "network/terraform.tfstate"
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = { bucket = "acme-state", key = "dns/terraform.tfstate" }
})",
     false},
    {"s3_other_workspace", R"(terraform {
  backend "s3" {
    bucket = "b"
    key    = "k"
    workspace_key_prefix = "ws"
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  workspace = "staging"
  config = { bucket = "b", key = "k", workspace_key_prefix = "ws" }
})",
     false},
    {"gcs", R"(terraform {
  backend "gcs" {
    bucket = "tf"
    prefix = "network"
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "gcs"
  config = { bucket = "tf", prefix = "network" }
})",
     true},
    {"azurerm", R"(terraform {
  backend "azurerm" {
    resource_group_name  = "rg"
    storage_account_name = "acct"
    container_name       = "tfstate"
    key                  = "network.tfstate"
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "azurerm"
  config = {
    storage_account_name = "acct"
    container_name       = "tfstate"
    key                  = "network.tfstate"
  }
})",
     true},
    {"http", R"(terraform {
  backend "http" { address = "http://127.0.0.1:8080/state/network" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "http"
  config = { address = "http://127.0.0.1:8080/state/network" }
})",
     true},
    {"consul", R"(terraform {
  backend "consul" { path = "tf/network" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "consul"
  config = { path = "tf/network" }
})",
     true},
    {"pg", R"(terraform {
  backend "pg" { conn_str = "postgres://db/tf" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "pg"
  config = {
    conn_str    = "postgres://db/tf"
    schema_name = "terraform_remote_state"
  }
})",
     true},
    {"remote", R"(terraform {
  backend "remote" {
    organization = "acme"
    workspaces { name = "network" }
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "remote"
  config = {
    organization = "acme"
    workspaces = { name = "network" }
  }
})",
     true},
    {"cloud", R"(terraform {
  cloud {
    organization = "acme"
    workspaces {
      name = "network"
    }
  }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "remote"
  config = {
    organization = "acme"
    workspaces = { name = "network" }
  }
})",
     true},
    {"different_backend", R"(terraform {
  backend "consul" { path = "x" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "http"
  config = { address = "x" }
})",
     false},
    {"comments_and_strings_fake_nothing", R"(# terraform { backend "http" { address = "x" } }
terraform {
  /* backend "http" { address = "y" } */
  backend "http" { address = "z" }
})",
     R"(data "terraform_remote_state" "n" {
  backend = "http"
  config = { address = "z" } // backend = "http" config = { address = "x" }
})",
     true},
};

class BackendMatch : public testing::TestWithParam<MatchRow> {};

TEST_P(BackendMatch, ReaderAndWriterNameTheSameState) {
    const MatchRow& row = GetParam();
    // No workspace is passed here, so a reader that names one, as in the s3_other_workspace row,
    // must come out with a different address.
    const BackendState writer = backend_state(row.writer, "/r/network");
    // The default address applies only when there is no backend block at all. A block that could
    // not be placed gives the empty string, which makes a row that should match fail instead of
    // passing for a default local state.
    const std::string written =
        writer.has_block ? writer.address.value_or("") : default_state_address("/r/network");
    // No variable values are given, so what these readers need for the address has to be literal.
    const std::vector<RemoteStateRead> reads = remote_state_reads(row.reader, "/r/apps/web", {});
    // An assertion that ends the test, since the lines below index the first element.
    ASSERT_EQ(reads.size(), 1U);
    // Rows that expect no match must resolve too: they have to differ by address, not by lacking
    // one. This check also guards the dereference below.
    ASSERT_TRUE(reads[0].address) << reads[0].unresolved_reason;
    // Compares two truth values, so one line serves both kinds of row. The addresses are printed
    // because a failure would otherwise show no more than true and false.
    EXPECT_EQ(*reads[0].address == written, row.matches) << *reads[0].address << " / " << written;
}

INSTANTIATE_TEST_SUITE_P(StateAddresses, BackendMatch, testing::ValuesIn(kMatchRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One remote-state block, the variable values known to it, and either the address it resolves to
// or the reason it does not.
struct ResolveRow {
    const char* name;
    const char* reader;
    // Keyed by the bare variable name: the entry for env answers var.env.
    VariableValues values;
    const char* address;  // empty: not resolved
    // The full expected wording, compared exactly; empty when the address resolves.
    const char* reason;
};

// With env set to prod, the template acme-${var.env} becomes acme-prod and the address
// s3|acme-prod|prod/vpc/terraform.tfstate. Function calls are not evaluated even when their
// arguments have values: the format row knows env and still stays unresolved. The reason names the
// setting at fault, or config itself when the whole object is a local value. In the last row the
// backend's type comes from a variable, and the relative path x is placed in the reader's folder.
const ResolveRow kResolveRows[] = {
    {"variable",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = { bucket = var.state_bucket, key = "net" }
})",
     {{"state_bucket", "b"}},
     "s3|b|net",
     ""},
    {"template",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = {
    bucket = "acme-${var.env}"
    key    = "${var.env}/vpc/terraform.tfstate"
  }
})",
     {{"env", "prod"}},
     "s3|acme-prod|prod/vpc/terraform.tfstate",
     ""},
    {"variable_without_value",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = { bucket = var.state_bucket, key = "net" }
})",
     {},
     "",
     "config.bucket uses var.state_bucket, which has no value"},
    {"function_call",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = { bucket = "b", key = format("%s/net", var.env) }
})",
     {{"env", "prod"}},
     "",
     "config.key uses a function call"},
    {"local_value",
     R"(data "terraform_remote_state" "n" {
  backend = "gcs"
  config = { bucket = local.bucket, prefix = "p" }
})",
     {},
     "",
     "config.bucket uses a local value"},
    {"data_source_in_template",
     R"(data "terraform_remote_state" "n" {
  backend = "http"
  config = { address = "https://${data.x.y.host}/state" }
})",
     {},
     "",
     "config.address uses a data source"},
    {"whole_config_a_local",
     R"(data "terraform_remote_state" "n" {
  backend = "s3"
  config = local.state_config
})",
     {},
     "",
     "config uses a local value"},
    {"missing_key",
     R"(data "terraform_remote_state" "n" {
  backend = "azurerm"
  config = { storage_account_name = "a", container_name = "c" }
})",
     {},
     "",
     "config.key is not given"},
    {"unknown_backend",
     R"(data "terraform_remote_state" "n" {
  backend = "kubernetes"
  config = { secret_suffix = "net" }
})",
     {},
     "",
     "the backend \"kubernetes\" is not one whose state is matched"},
    {"backend_from_variable",
     R"(data "terraform_remote_state" "n" {
  backend = var.kind
  config = { path = "x" }
})",
     {{"kind", "local"}},
     "local|/r/apps/web/x",
     ""},
};

class RemoteStateResolution : public testing::TestWithParam<ResolveRow> {};

TEST_P(RemoteStateResolution, ResolvesOrSaysWhy) {
    const ResolveRow& row = GetParam();
    const std::vector<RemoteStateRead> reads =
        remote_state_reads(row.reader, "/r/apps/web", row.values);
    ASSERT_EQ(reads.size(), 1U);
    EXPECT_EQ(reads[0].name, "n");
    // An unresolved address turns into the empty string, the table's mark for it. Together with
    // the next check this demands one of two outcomes: an address without a reason, or a reason
    // without an address.
    EXPECT_EQ(reads[0].address.value_or(""), row.address);
    EXPECT_EQ(reads[0].unresolved_reason, row.reason);
}

INSTANTIATE_TEST_SUITE_P(StateAddresses, RemoteStateResolution, testing::ValuesIn(kResolveRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Where each backend keeps a workspace's state, as its own code places it: the writer in the
// run's workspace, the reader through `workspace = terraform.workspace` and through a literal.
struct WorkspaceRow {
    const char* name;
    const char* backend;  // the body of backend "TYPE" { ... }, TYPE first
    // The workspace the run is in; "default" is the one that most backends here place without a
    // workspace part.
    const char* workspace;
    // The backend's type and the parts that name the state, joined by vertical bars. Writer and
    // reader must both produce it.
    const char* address;
};

// With s3 the workspace goes before the key, as env:/dev/ or below the prefix given, whose
// trailing slash is not doubled: ws/ gives ws/dev/tf.tfstate. With gcs the workspace is the file
// name, so even the default one appears, as default.tfstate, and slashes around the prefix are
// dropped. With azurerm env:dev is appended to the key without a separator. A local path holds for
// the default workspace alone; dev goes to terraform.tfstate.d/dev, or below workspace_dir, where
// ../ws from /r/network gives /r/ws.
const WorkspaceRow kWorkspaceRows[] = {
    {"s3_default", "s3|bucket = \"b\"\nkey = \"net/tf.tfstate\"", "default", "s3|b|net/tf.tfstate"},
    {"s3_env_prefix", "s3|bucket = \"b\"\nkey = \"net/tf.tfstate\"", "dev",
     "s3|b|env:/dev/net/tf.tfstate"},
    {"s3_own_prefix", "s3|bucket = \"b\"\nkey = \"tf.tfstate\"\nworkspace_key_prefix = \"ws/\"",
     "dev", "s3|b|ws/dev/tf.tfstate"},
    {"gcs_default", "gcs|bucket = \"b\"\nprefix = \"e/net\"", "default",
     "gcs|b|e/net/default.tfstate"},
    {"gcs_trailing_and_leading_slash", "gcs|bucket = \"b\"\nprefix = \"/e/net/\"", "dev",
     "gcs|b|e/net/dev.tfstate"},
    {"gcs_no_prefix", "gcs|bucket = \"b\"", "dev", "gcs|b|dev.tfstate"},
    {"azurerm_default",
     "azurerm|storage_account_name = \"a\"\ncontainer_name = \"c\"\nkey = \"net.tfstate\"",
     "default", "azurerm|a|c|net.tfstate"},
    {"azurerm_env",
     "azurerm|storage_account_name = \"a\"\ncontainer_name = \"c\"\nkey = \"net.tfstate\"", "dev",
     "azurerm|a|c|net.tfstateenv:dev"},
    {"local_default", "local|", "default", "local|/r/network/terraform.tfstate"},
    {"local_path_is_the_default_workspace_only", "local|path = \"s/net.tfstate\"", "dev",
     "local|/r/network/terraform.tfstate.d/dev/terraform.tfstate"},
    {"local_workspace_dir", "local|workspace_dir = \"../ws\"", "dev",
     "local|/r/ws/dev/terraform.tfstate"},
};

class WorkspaceAddress : public testing::TestWithParam<WorkspaceRow> {};

TEST_P(WorkspaceAddress, WriterAndReaderPlaceTheWorkspaceAsTheBackendDoes) {
    const WorkspaceRow& row = GetParam();
    // The row holds a plain character pointer, so this reference binds to a temporary string,
    // which lives as long as the reference does.
    const std::string& written = row.backend;  // "TYPE|BODY"
    // Split at the first bar, which each row must have. The body may be empty: "local|" gives the
    // type local and a backend block without settings.
    const std::string type = written.substr(0, written.find('|'));
    const std::string body = written.substr(written.find('|') + 1);
    // The same body text serves as the writer's backend block and, further down, as the reader's
    // config. That works because the reader writes config as a block, in which settings are
    // separated by line breaks just as in the backend.
    const BackendState writer =
        backend_state("terraform {\n  backend \"" + type + "\" {\n" + body + "\n  }\n}\n",
                      "/r/network", {.overrides = {}, .workspace = row.workspace});
    // Falling back to the reason puts it into the failure message when the writer could not be
    // placed.
    EXPECT_EQ(writer.address.value_or(writer.unplaced_reason), row.address);
    // The reader sits in the same folder, so a relative local path means the same file.
    for (const char* workspace : {"terraform.workspace", "\"WS\""}) {
        // The second spelling is a marker, replaced by the row's workspace in quotes, for example
        // "dev". The first stays an expression, answered by the kWorkspaceValue entry among the
        // variable values.
        std::string expression = workspace;
        if (expression == "\"WS\"") expression = std::string("\"") + row.workspace + "\"";
        const std::vector<RemoteStateRead> reads = remote_state_reads(
            "data \"terraform_remote_state\" \"n\" {\n  backend = \"" + type +
                "\"\n  workspace = " + expression + "\n  config {\n" + body + "\n  }\n}\n",
            "/r/network", {{kWorkspaceValue, row.workspace}});
        ASSERT_EQ(reads.size(), 1U);
        // The spelling is printed as it stands in the loop, which tells which of the two rounds
        // failed.
        EXPECT_EQ(reads[0].address.value_or(reads[0].unresolved_reason), row.address) << workspace;
    }
}

INSTANTIATE_TEST_SUITE_P(StateAddresses, WorkspaceAddress, testing::ValuesIn(kWorkspaceRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The run is in dev, yet the block has no workspace setting, so the address must end in
// p/default.tfstate and not in p/dev.tfstate. A reader does not inherit the workspace of its run.
TEST(StateAddresses, ReaderWithoutWorkspaceReadsTheDefaultOne) {
    const std::vector<RemoteStateRead> reads = remote_state_reads(
        "data \"terraform_remote_state\" \"n\" {\n  backend = \"gcs\"\n"
        "  config = { bucket = \"b\", prefix = \"p\" }\n}\n",
        "/r/apps", {{kWorkspaceValue, "dev"}});
    ASSERT_EQ(reads.size(), 1U);
    EXPECT_EQ(reads[0].address.value_or(""), "gcs|b|p/default.tfstate");
}

// The empty block is still reported as a block, without an address. The two answers have to stay
// separate: a caller that looked at the missing address alone would take this folder for one with
// the default local state.
TEST(StateAddresses, BackendConfiguredOnlyByFilesNamesNoState) {
    const BackendState state = backend_state("terraform {\n  backend \"s3\" {}\n}\n", "/r/a");
    EXPECT_TRUE(state.has_block);
    EXPECT_FALSE(state.address);
}

// Both readers add to the same map, so the order of the calls decides: defaults first, then the
// tfvars text, whose values replace them.
TEST(StateAddresses, VariableDefaultsAndTfvarsTakeLiteralsOnly) {
    VariableValues values;
    read_variable_defaults(R"(variable "env" { default = "dev" }
variable "list" { default = ["a"] }
variable "none" {}
variable "str" {
  type    = string
  default = "s"
})",
                           values);
    // The list default and the variable without a default leave no entry at all, not an empty one,
    // so a use of them can be reported as having no value.
    EXPECT_EQ(values, (VariableValues{{"env", "dev"}, {"str", "s"}}));
    read_tfvars("env = \"prod\"\nother = upper(\"x\")\n", values);
    // env is replaced, str is kept because the text does not mention it, and other is left out
    // since its value is a function call.
    EXPECT_EQ(values, (VariableValues{{"env", "prod"}, {"str", "s"}}));
}

// Values are read as Terraform reads them: a heredoc is a string, "$${" in a template is text.
TEST(StateAddresses, HeredocsAndEscapedSequencesAreValues) {
    VariableValues values;
    read_tfvars("doc = <<-EOT\n    one\n    EOT\n", values);
    EXPECT_EQ(values, (VariableValues{{"doc", "one\n"}}));
    const std::vector<RemoteStateRead> reads = remote_state_reads(
        "data \"terraform_remote_state\" \"n\" {\n  backend = \"s3\"\n"
        "  config = { bucket = \"b\", key = \"$${x}/${var.env}\" }\n}\n",
        "/r/apps", {{"env", "prod"}});
    ASSERT_EQ(reads.size(), 1U);
    EXPECT_EQ(reads[0].address.value_or(reads[0].unresolved_reason), "s3|b|${x}/prod");
}

}  // namespace

namespace {

// A block that can have no instance reads nothing; any count or for_each that may give one
// keeps the read (unresolved where its target is).
TEST(RemoteStateReads, ABlockWithoutInstancesReadsNothing) {
    struct Row {
        const char* meta;
        bool reads;
    };
    for (const Row& row :
         {Row{"count = 0", false}, Row{"count = \"0\"", false}, Row{"count = 0.0", false},
          Row{"count = false ? 1 : 0", false}, Row{"count = true ? 0 : 1", false},
          Row{"for_each = {}", false}, Row{"for_each = []", false},
          Row{"for_each = false ? { a = 1 } : {}", false}, Row{"count = 1", true},
          Row{"count = 10", true}, Row{"count = var.on ? 1 : 0", true},
          Row{"count = local.n", true}, Row{"for_each = { a = 1 }", true},
          Row{"for_each = toset([])", true}, Row{"count = true ? 1 : 0", true}}) {
        const std::string text = std::string("data \"terraform_remote_state\" \"n\" {\n  ") +
                                 row.meta +
                                 "\n  backend = \"local\"\n  config = { path = \"../n/s\" }\n}\n";
        EXPECT_EQ(remote_state_reads(text, "/r/app", {}).size(), row.reads ? 1U : 0U) << row.meta;
    }
}

}  // namespace
