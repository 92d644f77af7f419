-- wrk script: POST a JSON body, optionally with a sign-in token.
-- Environment: BENCH_BODY (the JSON body), BENCH_TOKEN (the "token" header, may be empty).
wrk.method = "POST"
wrk.body = os.getenv("BENCH_BODY") or "{}"
wrk.headers["Content-Type"] = "application/json; charset=utf-8"
local token = os.getenv("BENCH_TOKEN")
if token and token ~= "" then
  wrk.headers["token"] = token
end
