# Shared by the benchmark scripts (sourced): the world file of the big table. The
# simulated server answers `display big` with ROWS identical rows of five columns (four
# doubles and a 10-character text) for admin/password on localhost.
big_table_world() {  # rows
  cat <<JSON
{"servers":[{"hosts":["localhost"],"release":"6.5.5",
  "users":[{"name":"admin","password":"password"}],
  "statements":[{"match":"display big",
    "columns":[{"name":"id","type":"double"},{"name":"k","type":"double"},
               {"name":"d","type":"double"},{"name":"t","type":"text"},{"name":"e","type":"double"}],
    "rows":[[123456,34567,17636.142857142859,"abcdefghij",499.5]],
    "repeat_rows":$1}]}]}
JSON
}
