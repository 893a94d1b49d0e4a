#include "text/secret_masking.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MaskCase {
    const char* given;
    const char* shown;
};

class MaskedBackendConfig : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedBackendConfig, HidesSecretKeysAndPasswordsInAddressesOnly) {
    EXPECT_EQ(masked_backend_config(GetParam().given), GetParam().shown);
    EXPECT_EQ(backend_config_holds_secret(GetParam().given),
              std::string(GetParam().given) != GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MaskedBackendConfig,
    ::testing::Values(MaskCase{"password=S3cretPW", "password=***"},
                      MaskCase{"sas_token=sv=2020&sig=x", "sas_token=***"},
                      MaskCase{"assume_role.session_token=abc", "assume_role.session_token=***"},
                      // s3's and azurerm's state path is no secret.
                      MaskCase{"key=network/terraform.tfstate", "key=network/terraform.tfstate"},
                      MaskCase{"passwords=x", "passwords=x"},
                      MaskCase{"conn_str=postgres://tf:pw@db/state", "conn_str=***"},
                      MaskCase{"address=https://u:pw@host/state",
                               "address=https://u:***@host/state"},
                      MaskCase{"address=https://host/state", "address=https://host/state"},
                      MaskCase{"/srv/envs/dev.tfbackend", "/srv/envs/dev.tfbackend"},
                      MaskCase{"a=postgres://x:y@h/1 b=http://p:q@h",
                               "a=postgres://x:***@h/1 b=http://p:***@h"}));

}  // namespace
