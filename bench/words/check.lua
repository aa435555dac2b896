-- wrk script: POSTs one word check per request.
--   FERROX_WRK_BODY=FILE wrk -t4 -c64 -d10s --latency -s bench/words/check.lua http://127.0.0.1:PORT/maskword/maskwords.php
-- FILE holds the url-encoded form body ("toCheck=...").
local path = os.getenv("FERROX_WRK_BODY")
local f = assert(io.open(path, "rb"), "set FERROX_WRK_BODY to a form body file")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

local bad = 0
response = function(status, headers, body)
  if status ~= 200 or body:sub(1, 2) ~= " {" then bad = bad + 1 end
end

done = function(summary, latency, requests)
  io.write(string.format("checks/s %.0f  p50 %.2f ms  p99 %.2f ms  non-200-or-busy %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, bad))
end
