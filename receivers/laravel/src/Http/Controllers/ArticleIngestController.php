<?php

namespace Quorvane\InternalLinker\Http\Controllers;

use Illuminate\Http\Request;
use Illuminate\Routing\Controller;
use Illuminate\Support\Facades\Validator;
use Quorvane\InternalLinker\Exceptions\IngestConflict;
use Quorvane\InternalLinker\Services\ArticleIngester;

class ArticleIngestController extends Controller
{
    public const NOT_UTF8 = 'The article is not valid UTF-8 text, so it was not stored. Send its title, body and other texts as UTF-8.';

    public function __invoke(Request $request, ArticleIngester $ingester)
    {
        // A body with bytes that are no UTF-8 does not decode at all; without this answer the
        // framework would report the title and the body as missing.
        $raw = $request->getContent();
        if ($raw !== '') {
            json_decode($raw);
            if (in_array(json_last_error(), [JSON_ERROR_UTF8, JSON_ERROR_UTF16], true)) {
                return response()->json(['ok' => false, 'error' => self::NOT_UTF8], 422);
            }
        }
        $payload = Validator::make($request->json()->all(), $ingester->rules())->validate();
        try {
            $result = $ingester->ingest($payload);
        } catch (IngestConflict $conflict) {
            return response()->json($conflict->toResponse(), 409);
        }
        return response()->json($result['response'], 201);
    }
}
