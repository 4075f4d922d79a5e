<?php

namespace Quorvane\InternalLinker\Http\Controllers;

use Illuminate\Http\Request;
use Illuminate\Routing\Controller;
use Illuminate\Support\Facades\Validator;
use Illuminate\Validation\ValidationException;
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
                return response()->json(['ok' => false, 'code' => 'not_utf8', 'error' => self::NOT_UTF8], 422);
            }
        }
        try {
            $payload = Validator::make($request->json()->all(), $ingester->rules())->validate();
        } catch (ValidationException $invalid) {
            // The framework's own answer, with the base address beside it: the app's connection
            // test sends an empty article and reads both.
            // The first refusal in words, as newer frameworks say it; older ones say only "The
            // given data was invalid.", which tells the owner nothing.
            $messages = $invalid->validator->errors()->all();
            $more = count($messages) - 1;
            return response()->json([
                'message' => ($messages[0] ?? $invalid->getMessage()) . ($more > 0 ? ' (and ' . $more . ' more error' . ($more > 1 ? 's' : '') . ')' : ''),
                'errors' => $invalid->errors(),
                'app_url' => self::appUrl(),
            ], 422);
        }
        try {
            $result = $ingester->ingest($payload);
        } catch (IngestConflict $conflict) {
            return response()->json($conflict->toResponse(), 409);
        }
        return response()->json($result['response'] + ['app_url' => self::appUrl()], 201);
    }

    /**
     * The address every picture, link and canonical of a post is built from (`APP_URL`). Left at
     * the framework's default `http://localhost` it points readers at their own computer, which
     * the app can only tell when the package names it.
     */
    public static function appUrl(): string
    {
        return rtrim((string) config('app.url'), '/');
    }
}
