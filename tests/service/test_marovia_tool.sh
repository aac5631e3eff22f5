#!/usr/bin/env bash
# marovia-tool's encode, decode and call, plain and --json, exit codes included.
# usage: test_marovia_tool.sh TOOL [NEWSDESK]
set -uo pipefail
tool=$1
newsdesk=${2:-}
passed=0
failed=0

check() {  # NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

env='xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
ns=http://tempuri.org/

out=$("$tool" encode GetNewsList -5)
check "encode GetNewsList" "<?xml version=\"1.0\"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:GetNewsList xmlns:NS1=\"$ns\"><top xsi:type=\"xsd:int\">-5</top></NS1:GetNewsList></SOAP-ENV:Body></SOAP-ENV:Envelope>" "$out"
check "encode: a line break after the declaration" "0a" "$("$tool" encode GetNewsCount | head -c 22 | tail -c 1 | od -An -tx1 | tr -d ' ')"
check "encode: nothing after the envelope" "3e" "$("$tool" encode GetNewsCount | tail -c 1 | od -An -tx1 | tr -d ' ')"
"$tool" encode GetNewsList x >/dev/null 2>&1
check "encode refuses a non-number" 2 $?
"$tool" encode Nope >/dev/null 2>&1
check "encode refuses an unknown operation" 2 $?

reply="<SOAP-ENV:Envelope $env><SOAP-ENV:Body><R><return>1234</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>"
check "decode result" "1234" "$(printf '%s' "$reply" | "$tool" decode GetNewsCount)"
check "decode --json result" '{"result": "1234"}' "$(printf '%s' "$reply" | "$tool" --json decode GetNewsCount)"
check "decode UserExitNow prints nothing" "" "$(printf '%s' "$reply" | "$tool" decode UserExitNow)"
check "decode --json UserExitNow" '{"result": null}' "$(printf '%s' "$reply" | "$tool" --json decode UserExitNow)"
fault="<SOAP-ENV:Envelope $env><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>No news</faultstring><detail/></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>"
out=$(printf '%s' "$fault" | "$tool" decode GetNewsList)
check "decode fault exits 1" 1 $?
check "decode fault" "ERROR ERemotableException: No news" "$out"
check "decode --json fault" '{"error": "ERemotableException", "message": "No news", "faultcode": "SOAP-ENV:Server", "faultactor": "", "detail": "<detail/>"}' \
  "$(printf '%s' "$fault" | "$tool" --json decode GetNewsList)"
check "decode empty reply" $'ERROR EDOMParseError: Document is empty\nLine: 1' "$("$tool" decode GetNewsCount </dev/null)"

unreachable=http://127.0.0.1:1/webservice/UserLogin.asmx
refused="无法连接到服务器：连接被拒绝 - URL:$unreachable - SOAPAction:${ns}GetNewsCount"
out=$("$tool" call "$unreachable" GetNewsCount)
check "call unreachable exits 1" 1 $?
check "call unreachable" "ERROR ESOAPHTTPException: $refused" "$out"
check "call --json unreachable" '{"error": "ESOAPHTTPException", "message": "'"$refused"'", "status": 0, "mime_boundary": ""}' \
  "$("$tool" --json call "$unreachable" GetNewsCount)"
out=$("$tool" --json call ftp://x/ GetNewsCount)
check "call --json bad scheme" '{"error": "ESOAPHTTPException", "message": "Invalid url '"'"'ftp://x/'"'"' - only supports '"'"'http'"'"' and '"'"'https'"'"' schemes", "status": 0, "mime_boundary": ""}' "$out"

if [[ -n $newsdesk ]]; then
  dir=$(mktemp -d)
  port=$((20000 + RANDOM % 20000))
  "$newsdesk" --listen 127.0.0.1:$port --log "$dir/log" --count 7 >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
  url=http://127.0.0.1:$port/webservice/UserLogin.asmx
  check "call GetNewsCount" 7 "$("$tool" call "$url" GetNewsCount)"
  check "call --json GetNewsList" '{"result": "", "status": 200, "mime_boundary": ""}' "$("$tool" --json call "$url" GetNewsList 7)"
  check "call UserLoginNow" 2 "$("$tool" call "$url" UserLoginNow alice secret X)"
  check "call UserExitNow" "" "$("$tool" call "$url" UserExitNow alice X)"
  kill "$pid"
  wait "$pid" 2>/dev/null
  rm -rf "$dir"
fi

echo "$passed passed, $failed failed"
((failed == 0))
